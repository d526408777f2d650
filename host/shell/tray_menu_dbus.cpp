#include "shell/tray_menu_dbus.h"

#ifdef KELVORA_HAVE_DBUS_MENU

#include <QAction>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QMenu>
#include <QPointer>
#include <QTimer>

namespace kelvora {

struct DBusMenuLayout {
    int id = 0;
    QVariantMap properties;
    QList<DBusMenuLayout> children;
};

struct DBusMenuItem {
    int id = 0;
    QVariantMap properties;
};

}  // namespace kelvora

Q_DECLARE_METATYPE(kelvora::DBusMenuLayout)
Q_DECLARE_METATYPE(kelvora::DBusMenuItem)

namespace kelvora {

using DBusMenuItemList = QList<DBusMenuItem>;

QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuLayout& item) {
    arg.beginStructure();
    arg << item.id << item.properties;
    arg.beginArray(qMetaTypeId<QDBusVariant>());
    for (const auto& child : item.children) arg << QDBusVariant(QVariant::fromValue(child));
    arg.endArray();
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuLayout& item) {
    arg.beginStructure();
    arg >> item.id >> item.properties;
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        item.children.append(qdbus_cast<DBusMenuLayout>(child.variant()));
    }
    arg.endArray();
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuItem& item) {
    arg.beginStructure();
    arg << item.id << item.properties;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuItem& item) {
    arg.beginStructure();
    arg >> item.id >> item.properties;
    arg.endStructure();
    return arg;
}

namespace {

const QString menu_path = QStringLiteral("/MenuBar");
const QString watcher_service = QStringLiteral("org.kde.StatusNotifierWatcher");

// Qt's text form ("&&" is one '&', "&x" marks x) to dbusmenu's ("_x" marks
// x, "__" is one '_').
QString dbusmenu_label(const QString& text) {
    QString label;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (ch == QLatin1Char('&') && i + 1 < text.size()) {
            ++i;
            if (text.at(i) == QLatin1Char('&'))
                label += QLatin1Char('&');
            else
                label += QLatin1Char('_') + text.at(i);
        } else if (ch == QLatin1Char('_')) {
            label += QStringLiteral("__");
        } else {
            label += ch;
        }
    }
    return label;
}

}  // namespace

class TrayMenuExport final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ text_direction)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ icon_theme_path)

public:
    TrayMenuExport(QMenu* menu, const QString& connection_name)
        : QObject(menu), menu_(menu), connection_name_(connection_name) {
        for (QAction* action : menu->actions()) {
            connect(action, &QAction::changed, this, &TrayMenuExport::changed);
        }
        // A panel that comes back makes Qt register its icon and menu again.
        auto* watcher = new QDBusServiceWatcher(watcher_service, connection(),
                                                QDBusServiceWatcher::WatchForRegistration, this);
        connect(watcher, &QDBusServiceWatcher::serviceRegistered, this,
                [this] { QTimer::singleShot(0, this, &TrayMenuExport::take_over); });
    }

    uint version() const { return 3; }
    QString text_direction() const { return QStringLiteral("ltr"); }
    QString status() const { return QStringLiteral("normal"); }
    QStringList icon_theme_path() const { return {}; }

    QDBusConnection connection() const { return QDBusConnection(connection_name_); }

    // Puts this object where Qt's exporter sits, if Qt's is there.
    bool take_over() {
        QDBusConnection bus = connection();
        QObject* current = bus.objectRegisteredAt(menu_path);
        if (current == this) return true;
        if (current == nullptr ||
            qstrcmp(current->metaObject()->className(), "QDBusPlatformMenu") != 0) {
            return false;
        }
        bus.unregisterObject(menu_path);
        const bool registered =
            bus.registerObject(menu_path, this,
                               QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                   QDBusConnection::ExportAllProperties);
        if (registered) changed();
        return registered;
    }

public slots:
    uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                   kelvora::DBusMenuLayout& layout) {
        Q_UNUSED(propertyNames);
        layout = DBusMenuLayout{};
        layout.id = parentId;
        if (parentId == 0) {
            layout.properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
            if (recursionDepth != 0) {
                const QList<QAction*> actions = menu_->actions();
                for (qsizetype i = 0; i < actions.size(); ++i) {
                    layout.children.append({static_cast<int>(i + 1), properties(actions[i]), {}});
                }
            }
        } else if (QAction* action = action_of(parentId)) {
            layout.properties = properties(action);
        }
        return revision_;
    }

    QList<kelvora::DBusMenuItem> GetGroupProperties(const QList<int>& ids,
                                                    const QStringList& propertyNames) {
        Q_UNUSED(propertyNames);
        QList<DBusMenuItem> items;
        for (int id : ids) {
            if (QAction* action = action_of(id)) items.append({id, properties(action)});
        }
        return items;
    }

    QDBusVariant GetProperty(int id, const QString& name) {
        QAction* action = action_of(id);
        return QDBusVariant(action ? properties(action).value(name) : QVariant());
    }

    void Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp) {
        Q_UNUSED(data);
        Q_UNUSED(timestamp);
        if (eventId != QLatin1String("clicked")) return;
        QAction* action = action_of(id);
        // Chosen after the call has answered, as a panel expects.
        if (action && action->isEnabled()) {
            QTimer::singleShot(0, action, [action] { action->trigger(); });
        }
    }

    // The panel is about to draw the menu: the marks are brought up to date
    // first (the menu's aboutToShow), and the panel is told whether they moved.
    bool AboutToShow(int id) {
        Q_UNUSED(id);
        if (menu_.isNull()) return false;
        const uint before = revision_;
        emit menu_->aboutToShow();
        return revision_ != before;
    }

signals:
    void LayoutUpdated(uint revision, int parent);

private:
    void changed() {
        ++revision_;
        emit LayoutUpdated(revision_, 0);
    }

    QAction* action_of(int id) const {
        const QList<QAction*> actions = menu_->actions();
        return id >= 1 && id <= actions.size() ? actions[id - 1] : nullptr;
    }

    static QVariantMap properties(const QAction* action) {
        QVariantMap props;
        if (action->isSeparator()) {
            props.insert(QStringLiteral("type"), QStringLiteral("separator"));
        } else {
            props.insert(QStringLiteral("label"), dbusmenu_label(action->text()));
            if (action->isCheckable()) {
                props.insert(QStringLiteral("toggle-type"), QStringLiteral("checkmark"));
                props.insert(QStringLiteral("toggle-state"), action->isChecked() ? 1 : 0);
            }
        }
        if (!action->isEnabled()) props.insert(QStringLiteral("enabled"), false);
        if (!action->isVisible()) props.insert(QStringLiteral("visible"), false);
        return props;
    }

    QPointer<QMenu> menu_;
    QString connection_name_;
    uint revision_ = 1;
};

void export_tray_menu(QMenu* menu) {
    if (menu == nullptr) return;
    qDBusRegisterMetaType<DBusMenuLayout>();
    qDBusRegisterMetaType<DBusMenuItem>();
    qDBusRegisterMetaType<QList<DBusMenuItem>>();
    // Qt's tray icon talks over a connection of its own, named after its
    // StatusNotifierItem service.
    const QString prefix =
        QStringLiteral("org.kde.StatusNotifierItem-%1-").arg(QCoreApplication::applicationPid());
    for (int instance = 1; instance <= 8; ++instance) {
        const QString name = prefix + QString::number(instance);
        if (!QDBusConnection(name).isConnected()) continue;
        auto* exporter = new TrayMenuExport(menu, name);
        if (exporter->take_over()) return;
        delete exporter;
    }
}

}  // namespace kelvora

#include "tray_menu_dbus.moc"

#else

namespace kelvora {
void export_tray_menu(QMenu*) {}
}  // namespace kelvora

#endif
