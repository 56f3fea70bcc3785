list(APPEND PLATFORM_SOURCES SecretStore.h SecretStore.cpp)
# POST with headers, for the services whose keys the secret store keeps.
list(APPEND PLATFORM_SOURCES HttpPost.h HttpPost.cpp)
