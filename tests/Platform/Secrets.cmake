# The secret store's tests need a Secret Service (a session bus with the
# keyring daemon), as the test script provides.
list(APPEND PLATFORM_TEST_SOURCES SecretStoreTests.cpp)
