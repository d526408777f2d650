// The least a Qt WebEngine program can do: register a custom scheme, open one
// window and show a tiny page served from that scheme. The cold-start
// benchmark compares Kelvora against this, so it mirrors only what any such
// program needs (the scheme, an in-memory profile, one view) and nothing of
// Kelvora's own (no bridge, no tray, no page set).
#include <QApplication>
#include <QBuffer>
#include <QWebEngineProfile>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <vector>

namespace {

const char page_html[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Baseline</title></head>"
    "<body><p id=\"ready\">ready</p></body></html>";

class Handler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override {
        auto* buffer = new QBuffer(job);
        buffer->setData(QByteArray(page_html));
        buffer->open(QIODevice::ReadOnly);
        job->reply("text/html", buffer);
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    QWebEngineUrlScheme scheme("kelvora");
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme |
                    QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);

    // Same quietening as the real program, so both start the engine alike.
    std::vector<char*> arguments(argv, argv + argc);
    static char quiet_engine[] = "--log-level=3";
    arguments.push_back(quiet_engine);
    arguments.push_back(nullptr);
    int argument_count = static_cast<int>(arguments.size()) - 1;
    QApplication application(argument_count, arguments.data());

    auto* profile = new QWebEngineProfile(&application);  // off the record
    profile->installUrlSchemeHandler("kelvora", new Handler(profile));

    QWebEngineView view;
    view.setPage(new QWebEnginePage(profile, &view));
    view.resize(254, 70);
    view.setUrl(QUrl(QStringLiteral("kelvora://app/index.html")));
    view.show();
    return QApplication::exec();
}
