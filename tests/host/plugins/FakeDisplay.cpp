// Stands in for the graphics library in host tests: records every call in the
// file named by FAKE_DISPLAY_LOG; FAKE_DISPLAY_CLOSE_AT=n closes the "window"
// at event n, FAKE_DISPLAY_FAIL makes opening fail.
#include <cstdlib>
#include <fstream>
#include <string>

#include "DisplayBackend.h"
#include "PFManager.h"

namespace {
void log(const std::string& line) {
    // Without the variable nothing is recorded. The file is reopened in append mode and closed
    // again for each line, so a line is on record before the next call even if the process ends
    // abruptly.
    if (const char* file = std::getenv("FAKE_DISPLAY_LOG"))
        std::ofstream(file, std::ios::app) << line << "\n";
}

struct FakeInterface : GuiInterface {
    GuiWidget* findWidget(const std::string&) override { return nullptr; }
    void release() override { log("release"); }
};

struct FakeAccess : GuiAccess {
    GuiInterface* openGui(int argc, char** argv, const std::string& title, const std::string&) override {
        std::string line = "openGui " + title;
        for (int i = 0; i < argc; ++i) line += std::string(" ") + argv[i];
        log(line);
        // Points into this object, so the interface stays valid only as long as the display, and
        // release() must not delete it.
        return &interface;
    }
    FakeInterface interface;
};

class FakeDisplay : public DisplayBackend {
public:
    ~FakeDisplay() override { log("delete"); }
    GuiAccess* Gui() override { return &access; }
    void BeginEvent(long long n) override {
        current = n;
        log("begin " + std::to_string(n));
    }
    void SkipEvent(long long n) override { log("skip " + std::to_string(n)); }
    bool EndEvent() override {
        log("end " + std::to_string(current));
        const char* closeAt = std::getenv("FAKE_DISPLAY_CLOSE_AT");
        // The window counts as open until the named event: with FAKE_DISPLAY_CLOSE_AT=2, event 1
        // gives true and event 2 gives false. Unset, it stays open.
        return closeAt == nullptr || std::atoll(closeAt) != current;
    }
    void Finish() override { log("finish"); }

private:
    FakeAccess access;
    long long current = 0;
};
}  // namespace

extern "C" __attribute__((visibility("default"))) DisplayBackend* zephorCreateDisplay(
    const DisplayOptions* options, std::string* error) {
    // Being set is enough, whatever the value. The check precedes the log call, so a failed
    // opening leaves no "create" line.
    if (std::getenv("FAKE_DISPLAY_FAIL") != nullptr) {
        *error = "no screen here";
        return nullptr;
    }
    log("create " + options->mode + " " + std::to_string(options->width) + "x" +
        std::to_string(options->height) + " pictures=" + (options->writePictures ? "yes" : "no") +
        " inventor=" + (options->writeInventor ? "yes" : "no") +
        " pause=" + (options->pauseBetweenEvents ? "yes" : "no") + " folder=" + options->outputFolder);
    // Ownership passes to the caller; the "delete" line from the destructor shows in the log that
    // it was given up.
    return new FakeDisplay;
}
