list(APPEND SERVICES_SOURCES
  Services/AppServices.h Services/AppServices.cpp
  Services/JobProgress.h Services/JobProgress.cpp
  Services/FailureText.h Services/FailureText.cpp
  Services/ProposalDisplayTitle.h Services/ProposalDisplayTitle.cpp
)
