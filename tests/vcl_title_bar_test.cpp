// The title bar a window draws itself where a Wayland compositor leaves it to
// the client: forced on over the offscreen platform, and the probe that
// decides it, against a compositor of our own.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <wayland-server.h>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "ArtLoading.h"
#include "Native.h"
#include "desktop/FormWindow.h"
#include "desktop/TitleBar.h"
#include "desktop/WaylandDecorations.h"
#include "support/BoxRecorder.h"
#include "support/EnvGuard.h"
#include "support/ProgramForms.h"
#include "support/ScratchDir.h"

namespace {

// Counts the events of one type `watched` receives while it lives.
class EventCounter : public QObject {
public:
    EventCounter(QObject* watched, QEvent::Type type, int& count) : Type(type), Count(count)
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == Type) {
            ++Count;
        }
        return false;
    }

private:
    QEvent::Type Type;
    int& Count;
};

FormWindow* FormWindowOf(const TForm& form) { return static_cast<FormWindow*>(WindowOf(form)); }

TitleBar* TitleBarOf(const TForm& form) { return FormWindowOf(form)->OwnTitleBar(); }

QAction* CloseItem(const TitleBar& bar)
{
    for (QAction* action : bar.SystemMenu()->actions()) {
        if (!action->isSeparator() && action->text().remove('&') == QStringLiteral("Close")) {
            return action;
        }
    }
    return nullptr;
}

// The program's two windows, made with the own title bar forced on or not.
class ProgramWindows : public ::testing::Test {
protected:
    explicit ProgramWindows(bool ownTitleBar, bool gnomeLook = false)
    {
        ForceOwnTitleBar(ownTitleBar);
        ForceGnomeLook(gnomeLook);
        ResetLinkSettings();
        Application->CreateForm(Form1);
        Application->CreateForm(Form2);
    }
    ~ProgramWindows() override
    {
        CloseProgram();
        ForceOwnTitleBar(false);
        ForceGnomeLook(false);
    }

    struct Window {
        TForm* Form;
        const char* Caption;
        QSize Client;
    };
    static std::vector<Window> Windows()
    {
        return {{Form1, "Caldora", {196, 110}}, {Form2, "Serial Port", {211, 161}}};
    }

    ScratchDir Scratch;
    BoxRecorder Boxes;
};

class OwnTitleBar : public ProgramWindows {
protected:
    OwnTitleBar() : ProgramWindows(true) {}
};

class PlatformTitleBar : public ProgramWindows {
protected:
    PlatformTitleBar() : ProgramWindows(false) {}
};

class GnomeTitleBar : public ProgramWindows {
protected:
    GnomeTitleBar() : ProgramWindows(true, true) {}
};

TEST_F(GnomeTitleBar, HasTheCloseBoxAloneAndTheWholeCaptionCentred)
{
    for (const Window& w : Windows()) {
        SCOPED_TRACE(w.Caption);
        w.Form->Show();
        TitleBar* bar = TitleBarOf(*w.Form);
        ASSERT_NE(bar, nullptr);
        EXPECT_TRUE(bar->GnomeLook());
        EXPECT_EQ(bar->height(), 37) << "GTK's 36 px and the line under them";
        EXPECT_FALSE(bar->SystemButton()->isVisible());
        ASSERT_TRUE(bar->CloseBox()->isVisible());
        EXPECT_EQ(bar->CloseBox()->geometry(), QRect(bar->width() - 30, 6, 24, 24));
        EXPECT_TRUE(bar->font().bold());
        EXPECT_EQ(bar->ShownCaption(), QString::fromUtf8(w.Caption));
        const QRect area = bar->CaptionArea();
        EXPECT_LE(bar->fontMetrics().horizontalAdvance(QString::fromUtf8(w.Caption)), area.width());
        EXPECT_LE(area.right(), bar->CloseBox()->geometry().left() - 1);
        EXPECT_EQ(area.left() + area.right(), bar->width() - 1) << "centred on the bar";
        w.Form->Close();
    }
}

TEST_F(GnomeTitleBar, TopCornersAreRoundedTheBottomOnesSquare)
{
    Form1->Show();
    QWidget* window = WindowOf(*Form1);
    EXPECT_TRUE(window->testAttribute(Qt::WA_TranslucentBackground));
    const QImage image = window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const int right = image.width() - 1;
    const int bottom = image.height() - 1;
    for (const QPoint corner : {QPoint(0, 0), QPoint(right, 0), QPoint(1, 1), QPoint(right - 1, 1)}) {
        EXPECT_EQ(qAlpha(image.pixel(corner)), 0) << corner.x() << "," << corner.y();
    }
    for (const QPoint solid : {QPoint(image.width() / 2, 0), QPoint(0, 10), QPoint(0, bottom), QPoint(right, bottom)}) {
        EXPECT_GT(qAlpha(image.pixel(solid)), 0) << solid.x() << "," << solid.y();
    }
    EXPECT_EQ(qAlpha(image.pixel(image.width() / 2, image.height() / 2)), 255);
}

TEST_F(GnomeTitleBar, ShadesFollowWhetherTheWindowIsActive)
{
    Form1->Show();
    Form2->Show();
    TitleBar* bar = TitleBarOf(*Form2);
    ASSERT_NE(bar, nullptr);
    struct Case {
        TForm* Active;
        QRgb Bar;
        QRgb Line;
        QRgb Caption;
    };
    for (const Case& c : {Case{Form1, qRgb(0xf6, 0xf5, 0xf4), qRgb(0xd5, 0xd0, 0xcc), qRgb(0x92, 0x95, 0x95)},
                          {Form2, qRgb(0xe1, 0xde, 0xda), qRgb(0xbf, 0xb8, 0xb1), qRgb(0x2e, 0x34, 0x36)}}) {
        SCOPED_TRACE(c.Active == Form2 ? "active" : "inactive");
        QWidget* active = WindowOf(*c.Active);
        active->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([active] { return QApplication::activeWindow() == active; }, 2000));
        const QImage image = bar->grab().toImage();
        // The active bar is a gradient: its top row, give or take a step.
        const QRgb top = image.pixel(bar->width() / 2, 1);
        EXPECT_LE(std::max({std::abs(qRed(top) - qRed(c.Bar)), std::abs(qGreen(top) - qGreen(c.Bar)),
                            std::abs(qBlue(top) - qBlue(c.Bar))}),
                  2)
            << "under the white edge: " << std::hex << top;
        EXPECT_EQ(image.pixel(bar->width() / 2, bar->height() - 1), c.Line);
        EXPECT_EQ(bar->CaptionColour().rgb(), c.Caption);
    }
}

TEST_F(GnomeTitleBar, RightClickAndAltSpaceStillOpenTheSystemMenu)
{
    Form1->Show();
    QWidget* window = WindowOf(*Form1);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    TitleBar* bar = TitleBarOf(*Form1);
    ASSERT_NE(bar, nullptr);
    QMenu* menu = bar->SystemMenu();
    QTest::mouseClick(bar, Qt::RightButton, Qt::NoModifier, QPoint(20, 10));
    ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }, 1000));
    EXPECT_EQ(menu->pos(), bar->mapToGlobal(QPoint(20, 10)));
    menu->hide();
    QTest::keyClick(window, Qt::Key_Space, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }, 1000));
    menu->hide();
}

TEST_F(OwnTitleBar, CaptionIsDrawnInFullCentredBetweenTheButtons)
{
    for (const Window& w : Windows()) {
        SCOPED_TRACE(w.Caption);
        w.Form->Show();
        TitleBar* bar = TitleBarOf(*w.Form);
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->ShownCaption(), QString::fromUtf8(w.Caption));

        const int gapLeft = bar->SystemButton()->geometry().right() + 1;
        const int gapRight = bar->CloseBox()->geometry().left();
        const int advance = bar->fontMetrics().horizontalAdvance(QString::fromUtf8(w.Caption));
        EXPECT_LE(advance, bar->CaptionArea().width());
        EXPECT_GE(bar->CaptionArea().left(), gapLeft);
        EXPECT_LE(bar->CaptionArea().right(), gapRight - 1);

        // The ink: what differs from the bar's background between the buttons.
        const QImage image = bar->grab().toImage();
        const QColor background = image.pixelColor(gapLeft, 0);
        int inkLeft = image.width();
        int inkRight = -1;
        for (int x = gapLeft; x < gapRight; ++x) {
            for (int y = 0; y < image.height(); ++y) {
                if (image.pixelColor(x, y) != background) {
                    inkLeft = std::min(inkLeft, x);
                    inkRight = std::max(inkRight, x);
                }
            }
        }
        ASSERT_GE(inkRight, inkLeft) << "no caption drawn";
        EXPECT_GE(inkRight - inkLeft + 1, advance - 4) << "the caption is cut short";
        EXPECT_LE(std::abs((inkLeft + inkRight + 1) - bar->width()), 6) << "off centre";
        w.Form->Close();
    }
}

TEST_F(OwnTitleBar, HasOnlyTheSystemMenuAndTheCloseBox)
{
    for (const Window& w : Windows()) {
        SCOPED_TRACE(w.Caption);
        w.Form->Show();
        const QWidget* window = WindowOf(*w.Form);
        EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
        EXPECT_FALSE(window->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
        TitleBar* bar = TitleBarOf(*w.Form);
        ASSERT_NE(bar, nullptr);
        const auto buttons = bar->findChildren<QAbstractButton*>();
        ASSERT_EQ(buttons.size(), 2);
        for (const QAbstractButton* button : buttons) {
            EXPECT_TRUE(button->isVisible());
            EXPECT_TRUE(button == bar->SystemButton() || button == bar->CloseBox());
        }
        EXPECT_FALSE(bar->SystemButton()->icon().isNull()) << "the window's icon";

        QAction* close = CloseItem(*bar);
        ASSERT_NE(close, nullptr);
        EXPECT_EQ(close->shortcut().toString(QKeySequence::NativeText), QStringLiteral("Alt+F4"));
        w.Form->Close();
    }
}

TEST_F(OwnTitleBar, SitsAboveTheMenuBarAndLeavesTheClientItsSize)
{
    for (const Window& w : Windows()) {
        SCOPED_TRACE(w.Caption);
        w.Form->Show();
        const QWidget* window = WindowOf(*w.Form);
        const QWidget* client = ClientOf(*w.Form);
        const TitleBar* bar = TitleBarOf(*w.Form);
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(client->size(), w.Client);
        // A border of one pixel all round.
        EXPECT_EQ(bar->geometry().topLeft(), QPoint(1, 1));
        EXPECT_EQ(bar->width(), w.Client.width());
        EXPECT_EQ(client->x(), 1);
        EXPECT_EQ(window->size(), QSize(client->geometry().right() + 2, client->geometry().bottom() + 2));

        int below = bar->geometry().bottom() + 1;
        if (const auto* menuBar = window->findChild<QMenuBar*>(); menuBar != nullptr && menuBar->isVisible()) {
            EXPECT_EQ(menuBar->geometry(), QRect(1, below, w.Client.width(), menuBar->height()));
            below = menuBar->geometry().bottom() + 1;
        }
        EXPECT_EQ(client->y(), below);
        w.Form->Close();
    }
}

TEST_F(OwnTitleBar, EveryWayToCloseGoesThroughTheFormsClosePath)
{
    QWidget* window = WindowOf(*Form2);
    // The item is picked by its hot key: under Qt 6.8 a synthetic click on
    // the menu's Close did not trigger it.
    const auto openMenuAndClose = [](TitleBar& bar) {
        QMenu* menu = bar.SystemMenu();
        ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }, 1000)) << "the menu opens";
        ASSERT_NE(CloseItem(bar), nullptr);
        QTest::keyClick(menu, Qt::Key_C);
    };
    struct Way {
        const char* Name;
        std::function<void(TitleBar&)> Close;
    };
    const std::vector<Way> ways = {
        {"close box", [](TitleBar& bar) { QTest::mouseClick(bar.CloseBox(), Qt::LeftButton); }},
        {"icon, then Close",
         [&](TitleBar& bar) {
             QTest::mouseClick(bar.SystemButton(), Qt::LeftButton);
             openMenuAndClose(bar);
         }},
        {"Alt+Space, then C",
         [&](TitleBar& bar) {
             QTest::keyClick(window, Qt::Key_Space, Qt::AltModifier);
             ASSERT_TRUE(QTest::qWaitFor([&bar] { return bar.SystemMenu()->isVisible(); }, 1000));
             QTest::keyClick(bar.SystemMenu(), Qt::Key_C);
         }},
        {"Alt+F4", [&](TitleBar&) { QTest::keyClick(window, Qt::Key_F4, Qt::AltModifier); }},
    };
    for (const Way& way : ways) {
        for (const TCloseAction action : {caHide, caNone}) {
            SCOPED_TRACE(std::string(way.Name) + (action == caHide ? ", hides" : ", refused"));
            int closes = 0;
            Form2->OnClose = [&](TObject*, TCloseAction& chosen) {
                ++closes;
                chosen = action;
            };
            Form2->Show();
            window->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window));
            TitleBar* bar = TitleBarOf(*Form2);
            ASSERT_NE(bar, nullptr);
            // A menu a failed case left open would take the next case's keys.
            bar->SystemMenu()->hide();
            way.Close(*bar);
            EXPECT_TRUE(QTest::qWaitFor([&closes] { return closes > 0; }, 1000));
            EXPECT_EQ(closes, 1);
            EXPECT_EQ(Form2->Visible(), action == caNone);
        }
    }
    Form2->OnClose = nullptr;
    Form2->Close();
}

TEST_F(OwnTitleBar, FollowsWhetherTheWindowIsActive)
{
    Form1->Show();
    Form2->Show();
    // Where the desktop's palette is the same active as inactive, Qt itself
    // repaints nothing as the window is activated.
    QPalette same = WindowOf(*Form2)->palette();
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto r = static_cast<QPalette::ColorRole>(role);
        same.setColor(QPalette::Inactive, r, same.color(QPalette::Active, r));
    }
    WindowOf(*Form2)->setPalette(same);
    TitleBar* bar = TitleBarOf(*Form2);
    ASSERT_NE(bar, nullptr);
    int paints = 0;
    EventCounter counter(bar, QEvent::Paint, paints);
    struct Case {
        TForm* Active;
        QPalette::ColorGroup Group;
        QPalette::ColorRole Background;
    };
    for (const Case& c :
         {Case{Form1, QPalette::Inactive, QPalette::Window}, {Form2, QPalette::Active, QPalette::Highlight}}) {
        QWidget* active = WindowOf(*c.Active);
        paints = 0;
        active->activateWindow();
        // The dialog's owner counts as active along with it, so wait for the application's word.
        ASSERT_TRUE(QTest::qWaitFor([active] { return QApplication::activeWindow() == active; }, 2000));
        EXPECT_TRUE(QTest::qWaitFor([&paints] { return paints > 0; }, 1000)) << "the bar is repainted";
        EXPECT_EQ(bar->grab().toImage().pixel(bar->width() / 2, 0), bar->palette().color(c.Group, c.Background).rgb());
    }
}

TEST_F(OwnTitleBar, RightClickOpensTheSystemMenuWhereThePointerIs)
{
    Form1->Show();
    TitleBar* bar = TitleBarOf(*Form1);
    ASSERT_NE(bar, nullptr);
    const QPoint spot(bar->width() / 2, bar->height() / 2);
    QTest::mouseClick(bar, Qt::RightButton, Qt::NoModifier, spot);
    QMenu* menu = bar->SystemMenu();
    ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }, 1000));
    EXPECT_EQ(menu->pos(), bar->mapToGlobal(spot));
    menu->hide();
    EXPECT_TRUE(Form1->Visible()) << "a right click only opens the menu";
}

TEST_F(OwnTitleBar, FormWithoutSystemMenuHasNoButtonsAndNoKeys)
{
    TForm form(nullptr);
    form.SetCaption("Plain");
    form.SetBorderIcons({.SystemMenu = false, .Minimize = false, .Maximize = false});
    form.SetClientSize(120, 40);
    int closes = 0;
    form.OnClose = [&](TObject*, TCloseAction&) { ++closes; };
    form.Show();
    QWidget* window = WindowOf(form);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    TitleBar* bar = TitleBarOf(form);
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->SystemButton()->isVisible());
    EXPECT_FALSE(bar->CloseBox()->isVisible());
    EXPECT_EQ(bar->ShownCaption(), QStringLiteral("Plain"));
    QTest::keyClick(window, Qt::Key_F4, Qt::AltModifier);
    QTest::keyClick(window, Qt::Key_Space, Qt::AltModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(closes, 0);
    EXPECT_FALSE(bar->SystemMenu()->isVisible());
}

TEST_F(PlatformTitleBar, WindowsKeepTheFrameTheyAreGiven)
{
    EXPECT_FALSE(OwnTitleBarNeeded()) << "on " << QGuiApplication::platformName().toStdString();
    for (const Window& w : Windows()) {
        SCOPED_TRACE(w.Caption);
        w.Form->Show();
        const QWidget* window = WindowOf(*w.Form);
        EXPECT_EQ(TitleBarOf(*w.Form), nullptr);
        EXPECT_FALSE(window->windowFlags() & Qt::FramelessWindowHint);
        EXPECT_EQ(window->contentsMargins(), QMargins());
        EXPECT_EQ(ClientOf(*w.Form)->size(), w.Client);
        EXPECT_EQ(ClientOf(*w.Form)->x(), 0);
        EXPECT_EQ(window->width(), w.Client.width());
        w.Form->Close();
    }
}

TEST_F(PlatformTitleBar, MainWindowShowsTheApplicationsIconTheDialogItsOwn)
{
    const auto picture = [](const QIcon& icon) {
        return icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
    };
    const QImage application = picture(QApplication::windowIcon());
    const QImage dialog = picture(LoadArtIcon(QStringLiteral(":/art/serial-port-icon.xpm")));
    ASSERT_FALSE(application.isNull());
    EXPECT_NE(application, dialog) << "the application's icon is the dialog's";
    Form1->Show();
    Form2->Show();
    EXPECT_EQ(picture(WindowOf(*Form1)->windowIcon()), application);
    EXPECT_EQ(picture(WindowOf(*Form2)->windowIcon()), dialog);
    // Not installed here: the built-in drawing of the desktop entry's icon.
    EXPECT_EQ(application, picture(LoadArtIcon(QStringLiteral(":/art/application-icon.xpm"))));
}

// A runtime folder of its own, for a compositor's socket or for none.
class RuntimeDir {
public:
    RuntimeDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "caldora-wayland-XXXXXX").string();
        Path = mkdtemp(pattern.data()) != nullptr ? pattern : "";
        Env.emplace("XDG_RUNTIME_DIR", Path);
    }
    ~RuntimeDir()
    {
        Env.reset();
        std::error_code ignored;
        std::filesystem::remove_all(Path, ignored);
    }
    RuntimeDir(const RuntimeDir&) = delete;
    RuntimeDir& operator=(const RuntimeDir&) = delete;

private:
    std::string Path;
    std::optional<EnvGuard> Env;
};

// A compositor offering the named globals and nothing else, serving on a
// thread of its own at WAYLAND_DISPLAY while it lives.
class FakeCompositor {
public:
    explicit FakeCompositor(const std::vector<const char*>& globals) : Display(wl_display_create())
    {
        for (const char* name : globals) {
            Interfaces.push_back(wl_interface{name, 1, 0, nullptr, 0, nullptr});
            Globals.push_back(wl_global_create(Display, &Interfaces.back(), 1, nullptr,
                                               [](wl_client*, void*, uint32_t, uint32_t) {}));
        }
        ClientCreated.notify = [](wl_listener* listener, void*) {
            FakeCompositor* self = wl_container_of(listener, self, ClientCreated);
            ++self->Clients;
        };
        wl_display_add_client_created_listener(Display, &ClientCreated);
        const char* socket = wl_display_add_socket_auto(Display);
        Env.emplace("WAYLAND_DISPLAY", socket != nullptr ? socket : "");
        // Its own loop: wl_display_terminate is lost when it comes before wl_display_run starts.
        Server = std::thread([this] {
            while (!Stop) {
                wl_display_flush_clients(Display);
                wl_event_loop_dispatch(wl_display_get_event_loop(Display), 20);
            }
        });
    }
    ~FakeCompositor()
    {
        Stop = true;
        Server.join();
        wl_display_destroy_clients(Display);
        for (wl_global* global : Globals) {
            wl_global_destroy(global);
        }
        wl_display_destroy(Display);
    }
    FakeCompositor(const FakeCompositor&) = delete;
    FakeCompositor& operator=(const FakeCompositor&) = delete;

    // The clients that have connected so far.
    std::atomic<int> Clients{0};

private:
    wl_display* Display;
    std::deque<wl_interface> Interfaces;
    std::vector<wl_global*> Globals;
    wl_listener ClientCreated{};
    std::optional<EnvGuard> Env;
    std::atomic<bool> Stop{false};
    std::thread Server;
};

TEST(CompositorProbe, TellsWhetherTheCompositorDecoratesWindows)
{
    struct Case {
        std::vector<const char*> Globals;
        bool Decorates;
    };
    for (const Case& c : {Case{{"wl_compositor", "xdg_wm_base", "zxdg_decoration_manager_v1"}, true},
                          {{"wl_compositor", "xdg_wm_base"}, false},
                          {{}, false}}) {
        SCOPED_TRACE(c.Globals.size());
        const RuntimeDir runtime;
        const FakeCompositor compositor(c.Globals);
        EXPECT_EQ(CompositorDecorates(), std::optional<bool>(c.Decorates));
        EXPECT_EQ(compositor.Clients, 1);
    }
}

TEST(CompositorProbe, NoCompositorNoAnswer)
{
    const RuntimeDir runtime;
    const EnvGuard display("WAYLAND_DISPLAY", "wayland-absent");
    EXPECT_EQ(CompositorDecorates(), std::nullopt);
}

// Start-up off Wayland must not pay for the question.
TEST(CompositorProbe, NotAskedOffWayland)
{
    const RuntimeDir runtime;
    const FakeCompositor compositor({"wl_compositor"});
    EXPECT_FALSE(OwnTitleBarNeeded());
    EXPECT_EQ(compositor.Clients, 0);
}

}  // namespace
