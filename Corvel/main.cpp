// The process entry; the run itself, in order, is Corvel/App/Startup.h's.
#include "Corvel/App/Startup.h"

int main(int argc, char** argv)
{
    return corvel::runApplication(argc, argv);
}
