#include "shell/scheme_handler.h"

#include <QBuffer>
#include <QUrl>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "shell/assets.h"

namespace kelvora {

void register_app_scheme() {
    QWebEngineUrlScheme scheme(app_scheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Secure: the pages are a secure context. Local: pages from the web can
    // neither load nor navigate to them.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme |
                    QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

bool is_app_origin(const QUrl& url) {
    return url.scheme() == QLatin1String(app_scheme) && url.host() == QLatin1String(app_host) &&
           url.port() == -1 && url.userInfo().isEmpty();
}

void SchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    if (job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    // A request from another origin (which the scheme flags should already
    // prevent) gets nothing.
    const QUrl initiator = job->initiator();
    if (!initiator.isEmpty() && initiator.toString() != QLatin1String("null") &&
        !is_app_origin(initiator)) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    if (!is_app_origin(url)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    QString path = url.path();
    if (path.startsWith('/')) path.remove(0, 1);
    const assets::PackedFile* file = assets::find_served(path.toStdString());
    if (file == nullptr) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto content = assets::decompress(*file);
    if (!content) {
        job->fail(QWebEngineUrlRequestJob::RequestFailed);
        return;
    }
    auto* buffer = new QBuffer(job);
    buffer->setData(QByteArray(content->data(), static_cast<qsizetype>(content->size())));
    buffer->open(QIODevice::ReadOnly);
    job->reply(QByteArray(file->content_type), buffer);
}

}  // namespace kelvora
