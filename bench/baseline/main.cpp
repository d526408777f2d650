// The least a Qt WebEngine program can do: register a custom scheme, open one
// window and show a tiny page served from that scheme. The benchmarks compare
// Kelvora against this, so it mirrors only what any such program needs (the
// scheme, an in-memory profile, one view) and nothing of Kelvora's own (no
// bridge, no tray, no page set). It starts the engine exactly as Kelvora does
// (host/main.cpp, host/platform/allocator_linux.cpp): the same Chromium
// switches, no OpenGL, the software scene graph and two allocator arenas.
// Without them the comparison would charge the bare page for Mesa, a second
// zygote and a renderer per page, which the program does not pay.
//
// With KELVORA_BASELINE_PAGES=DIR it serves the files of DIR instead (the
// program's staged page set, build/web/stage): the widget's page on this bare
// host, with no bridge and none of the program's start-up, so that a cold
// start splits into what the page costs and what the program adds.
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QWebEngineProfile>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <cstdlib>
#include <utility>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

const char page_html[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Baseline</title></head>"
    "<body><p id=\"ready\">ready</p></body></html>";

class Handler : public QWebEngineUrlSchemeHandler {
public:
    // The folder is read once: the bare page's one request stays as light as before.
    Handler(QString folder, QObject* parent)
        : QWebEngineUrlSchemeHandler(parent), folder_(std::move(folder)) {}

    void requestStarted(QWebEngineUrlRequestJob* job) override {
        if (folder_.isEmpty()) {
            reply(job, "text/html", QByteArray(page_html));
            return;
        }
        const QString path = job->requestUrl().path();
        QFile file(folder_ + path);
        if (path.contains(QLatin1String("..")) || !file.open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        reply(job, content_type(path), file.readAll());
    }

private:
    static void reply(QWebEngineUrlRequestJob* job, const QByteArray& type,
                      const QByteArray& body) {
        auto* buffer = new QBuffer(job);
        buffer->setData(body);
        buffer->open(QIODevice::ReadOnly);
        job->reply(type, buffer);
    }

    static QByteArray content_type(const QString& path) {
        if (path.endsWith(QLatin1String(".js"))) return "text/javascript";
        if (path.endsWith(QLatin1String(".css"))) return "text/css";
        if (path.endsWith(QLatin1String(".ttf"))) return "font/ttf";
        if (path.endsWith(QLatin1String(".png"))) return "image/png";
        return "text/html";
    }

    const QString folder_;
};

}  // namespace

int main(int argc, char* argv[]) {
    QWebEngineUrlScheme scheme("kelvora");
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme |
                    QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);

#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 2);
    setenv("GLIBC_TUNABLES", "glibc.malloc.arena_max=2", 1);
#endif
    // The engine of Qt 6.4 takes these from its variable, as the program's do.
    QByteArray engine_switches = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    engine_switches +=
        " --log-level=3 --process-per-site --no-unsandboxed-zygote"
        " --js-flags=\"--expose-gc --jitless --no-expose-wasm\"";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", engine_switches.trimmed());
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");

    std::vector<char*> arguments(argv, argv + argc);
    arguments.push_back(nullptr);
    int argument_count = static_cast<int>(arguments.size()) - 1;
    QApplication application(argument_count, arguments.data());

    auto* profile = new QWebEngineProfile(&application);  // off the record
    profile->installUrlSchemeHandler(
        "kelvora", new Handler(qEnvironmentVariable("KELVORA_BASELINE_PAGES"), profile));

    QWebEngineView view;
    view.setPage(new QWebEnginePage(profile, &view));
    view.resize(254, 70);
    view.setUrl(QUrl(QStringLiteral("kelvora://app/index.html")));
    view.show();
    return QApplication::exec();
}
