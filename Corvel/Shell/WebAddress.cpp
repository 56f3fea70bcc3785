/*
 * Parses the text strictly, then accepts only http or https with a host, so relative text and
 * `mailto:` are refused.
 */
#include "Corvel/Shell/WebAddress.h"

#include <QString>
#include <QUrl>

namespace corvel {

bool isWebAddress(const std::string& url)
{
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
           && !parsed.host().isEmpty();
}

} // namespace corvel
