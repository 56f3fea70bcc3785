# Needs a Secret Service (a session bus with an unlocked keyring), as the test
# script provides.
list(APPEND PLATFORM_TEST_SOURCES SecretStoreTests.cpp)
