// The window display on an X server of its own (Xvfb), looked at with a screenshot.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DisplayBackend.h"
#include "DisplayTestSupport.h"
#include "PFManager.h"
#include "WindowDisplay.h"
#include "ZephorPlotter.h"

namespace {

// An executable on PATH, or empty.
std::string onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string candidate = folders.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return std::string();
}

// An X server without a screen, on a display number it picks itself.
class Xvfb {
public:
    bool start(std::string& why) {
        const std::string program = onPath("Xvfb");
        if (program.empty()) {
            why = "Xvfb is not installed (package xvfb): the window display is not tested";
            return false;
        }
        int numberPipe[2];
        if (pipe(numberPipe) != 0) {
            why = "no pipe for Xvfb";
            return false;
        }
        pid = fork();
        if (pid == 0) {
            dup2(numberPipe[1], 3);
            const int devNull = open("/dev/null", O_WRONLY);
            dup2(devNull, 2);
            execl(program.c_str(), "Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten",
                  "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(numberPipe[1]);
        std::string number;
        char c = 0;
        while (read(numberPipe[0], &c, 1) == 1 && c != '\n') number += c;
        close(numberPipe[0]);
        if (pid < 0 || number.empty()) {
            why = "Xvfb did not start";
            return false;
        }
        display = ":" + number;
        return true;
    }

    ~Xvfb() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }

    std::string display;

private:
    pid_t pid = -1;
};

// The whole screen through xwd, as RGB rows from the top down; false and why when
// the picture cannot be taken or read.
bool screenshot(const std::string& xwd, const std::string& display, const std::string& file, Picture& picture,
                std::string& why) {
    const std::string command = xwd + " -root -silent -display " + display + " -out " + file;
    if (std::system(command.c_str()) != 0) {
        why = "xwd failed";
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto word = [&bytes](std::size_t index) {  // header words are big-endian
        const unsigned char* p = &bytes[4 * index];
        return (static_cast<unsigned>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    };
    if (bytes.size() < 100) {
        why = "xwd wrote no picture";
        return false;
    }
    const unsigned headerSize = word(0), width = word(4), height = word(5), byteOrder = word(7);
    const unsigned bitsPerPixel = word(11), bytesPerLine = word(12), colours = word(19);
    const unsigned masks[3] = {word(14), word(15), word(16)};
    if (bitsPerPixel != 24 && bitsPerPixel != 32) {
        why = "xwd picture with " + std::to_string(bitsPerPixel) + " bits per pixel";
        return false;
    }
    const unsigned bytesPerPixel = bitsPerPixel / 8;
    const std::size_t pixels = headerSize + 12u * colours;
    if (bytes.size() < pixels + static_cast<std::size_t>(bytesPerLine) * height) {
        why = "xwd picture cut short";
        return false;
    }
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    picture.rgb.assign(3u * width * height, 0);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            const unsigned char* p = &bytes[pixels + y * bytesPerLine + bytesPerPixel * x];
            unsigned value = 0;
            for (unsigned b = 0; b < bytesPerPixel; ++b)
                value |= static_cast<unsigned>(p[byteOrder == 0 ? b : bytesPerPixel - 1 - b]) << (8 * b);
            for (int c = 0; c < 3; ++c) {
                unsigned mask = masks[c], part = value & mask;
                while (mask != 0 && (mask & 1u) == 0) {
                    mask >>= 1;
                    part >>= 1;
                }
                picture.rgb[3 * (y * width + x) + c] = static_cast<unsigned char>(part);
            }
        }
    return true;
}

// How long a window test waits at most for the window, the X server and the viewer to get to what
// it looks for; it looks again and again until then, so that a quick machine does not wait.
constexpr int kDeadlineMs = 20000;

// Does what, once, as soon as the window waits for the user, looking every few milliseconds while
// the event loop of the run's wait goes on (instead of after a fixed delay that a busy machine can
// overrun). Nothing is done when the window never waits.
void whenWaiting(WindowDisplay& shown, QTimer& poll, std::function<void()> what) {
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&shown, &poll, what] {
        if (!shown.waitingForUser()) return;
        poll.stop();
        what();
    });
    poll.start();
}

class WindowDisplayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = new Xvfb;
        if (!server->start(whyNot)) return;
        setenv("DISPLAY", server->display.c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    void SetUp() override {
        if (!whyNot.empty()) GTEST_SKIP() << whyNot;
        PFManager::SetArgs("ONX_ARGS", {"zephor"});
    }

    void TearDown() override {
        testing::internal::CaptureStdout();
        plotter.reset();
        backend.reset();
        testing::internal::GetCapturedStdout();
    }

    void open(bool pause) {
        DisplayOptions options;
        options.mode = "window";
        options.width = 640;
        options.height = 480;
        options.pauseBetweenEvents = pause;
        std::string error;
        backend.reset(zephorCreateDisplay(&options, &error));
        ASSERT_NE(backend, nullptr) << error;
        manager.SetGui(backend->Gui());
        plotter = std::make_unique<ZephorPlotter>("display");
        plotter->SetManager(&manager);
        testing::internal::CaptureStdout();
        plotter->Init();
        testing::internal::GetCapturedStdout();
        int yes = 1;
        plotter->SetInput("drawDet", &yes);
        event.addHit(0, 10, 30.0, 0.4);
        event.addHit(2, 45, 40.0, 0.4);
        event.addHit(5, 25, 20.0, 0.4);
        event.addTrack(-100.0, 0.2, 1, 100.0);
    }

    WindowDisplay& window() { return dynamic_cast<WindowDisplay&>(*backend); }

    static Xvfb* server;
    static std::string whyNot;
    std::unique_ptr<DisplayBackend> backend;
    PFManager manager;
    std::unique_ptr<ZephorPlotter> plotter;
    DrawnEvent event;
    ScratchFolder folder;
};

Xvfb* WindowDisplayTest::server = nullptr;
std::string WindowDisplayTest::whyNot;

TEST_F(WindowDisplayTest, ShowsTheEventInTheViewer) {
    open(false);
    backend->BeginEvent(1);
    plotter->SetInput("fevent", &event.event);
    EXPECT_TRUE(backend->EndEvent());
    // The frame reaches the screen when the X server and the viewer get to it: look again until it
    // shows, up to a deadline, instead of waiting a fixed time that a busy machine overruns.
    ASSERT_TRUE(QTest::qWaitFor([this] { return window().window()->isVisible(); }, kDeadlineMs));

    const std::string xwd = onPath("xwd");
    if (xwd.empty()) GTEST_SKIP() << "xwd is not installed (package x11-apps): no screenshot to look at";
    Picture screen;
    std::string why;
    // The viewer's drawing area alone: its frame has coloured wheels and icons.
    QWidget* drawing = window().viewerDrawingArea();
    ASSERT_NE(drawing, nullptr);
    const QPoint topLeft = drawing->mapToGlobal(QPoint(0, 0));
    const int left = topLeft.x(), top = topLeft.y();
    const int right = left + drawing->width() - 1, bottom = top + drawing->height() - 1;
    const int area = drawing->width() * drawing->height();
    auto drawn = [&] {
        return area - screen.count(isBlank, left, top, right, bottom) > area / 10 &&
               screen.count(isYellow, left, top, right, bottom) > 100 &&
               screen.count(isRed, left, top, right, bottom) > 20;
    };
    // What was seen at the deadline is judged below, thing by thing.
    bool shot = true;
    const bool seenInTime = QTest::qWaitFor(
        [&] {
            shot = screenshot(xwd, server->display, folder.path + "/screen.xwd", screen, why);
            return !shot || drawn();
        },
        kDeadlineMs);
    ASSERT_TRUE(shot) << why;
    EXPECT_TRUE(seenInTime) << "the event is drawn within " << kDeadlineMs << " ms";
    EXPECT_GT(area, 600 * 400);
    EXPECT_GT(area - screen.count(isBlank, left, top, right, bottom), area / 10) << "the chamber is drawn";
    EXPECT_GT(screen.count(isYellow, left, top, right, bottom), 100) << "hits are drawn";
    EXPECT_GT(screen.count(isRed, left, top, right, bottom), 20) << "the track is drawn";
}

TEST_F(WindowDisplayTest, PausesUntilNextEventAndStopsWhenClosed) {
    open(true);
    struct GoOn {
        const char* how;
        std::function<void(WindowDisplay&)> press;
    };
    const std::vector<GoOn> ways = {
        {"key N",
         [](WindowDisplay& shown) {
             QApplication::setActiveWindow(shown.window());
             QTest::keyClick(shown.window(), Qt::Key_N);
         }},
        {"button", [](WindowDisplay& shown) { shown.nextButton()->click(); }},
    };
    long long number = 0;
    for (const GoOn& way : ways) {
        backend->BeginEvent(++number);
        plotter->SetInput("fevent", &event.event);
        bool waited = false;
        QTimer poll;
        whenWaiting(window(), poll, [this, &waited, &way] {
            waited = true;
            way.press(window());
        });
        // Should going on fail, closing the window ends the wait (and the test fails).
        QTimer giveUp;
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, [this] { window().window()->close(); });
        giveUp.start(kDeadlineMs);
        EXPECT_TRUE(backend->EndEvent()) << way.how;
        EXPECT_TRUE(waited) << way.how;
        EXPECT_FALSE(window().waitingForUser());
        if (!giveUp.isActive()) return;
    }

    backend->BeginEvent(++number);
    plotter->SetInput("fevent", &event.event);
    QTimer poll;
    whenWaiting(window(), poll, [this] { window().window()->close(); });
    EXPECT_FALSE(backend->EndEvent()) << "closing the window ends the run";
    EXPECT_FALSE(backend->EndEvent());
}

TEST_F(WindowDisplayTest, FinishKeepsTheWindowUntilItIsClosed) {
    open(false);
    backend->BeginEvent(1);
    plotter->SetInput("fevent", &event.event);
    backend->EndEvent();
    bool openWhileFinishing = false;
    QTimer poll;
    whenWaiting(window(), poll, [this, &openWhileFinishing] {
        openWhileFinishing = window().window()->isVisible();
        window().window()->close();
    });
    backend->Finish();
    EXPECT_TRUE(openWhileFinishing);
    EXPECT_FALSE(backend->EndEvent());
}

}  // namespace
