// Serves the page set carried in the executable at kelvora://app/.
#pragma once

#include <QWebEngineUrlSchemeHandler>

namespace kelvora {

inline constexpr const char* app_scheme = "kelvora";
inline constexpr const char* app_host = "app";

// Must run before the QApplication is created.
void register_app_scheme();

class SchemeHandler final : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override;
};

// True for URLs of the program's own origin.
bool is_app_origin(const class QUrl& url);

}  // namespace kelvora
