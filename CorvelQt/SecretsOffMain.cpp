/*
 * Calls share one pool, built on first use with a single thread and never deleted.
 */
#include "CorvelQt/SecretsOffMain.h"

namespace corvel {

QThreadPool* secretsThread()
{
    static QThreadPool* pool = [] {
        auto* one = new QThreadPool;
        one->setMaxThreadCount(1);
        return one;
    }();
    return pool;
}

void waitForSecretCalls() { secretsThread()->waitForDone(); }

} // namespace corvel
