list(APPEND PLATFORM_SOURCES SecretStore.h SecretStore.cpp SecretLibrary.h SecretLibrary.cpp)
