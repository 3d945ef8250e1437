#pragma once

#include <string>
#include <vector>

// The host's graphical interface, as a display plug-in sees it.
struct GuiWidget {
    virtual void show() = 0;

protected:
    ~GuiWidget() = default;  // owned and deleted by the host, never through this type
};

struct GuiInterface {
    virtual GuiWidget* findWidget(const std::string& name) = 0;
    virtual void release() = 0;

protected:
    ~GuiInterface() = default;
};

struct GuiAccess {
    virtual GuiInterface* openGui(int argc, char** argv, const std::string& title,
                                  const std::string& layout) = 0;

protected:
    ~GuiAccess() = default;
};

// What the host offers every plug-in: argument vectors by key and GUI access.
class PFManager {
public:
    PFManager() : gui(nullptr) {}

    // The arguments kept under key, as C strings that stay valid until the next
    // SetArgs for that key; empty when nothing was kept.
    static std::vector<char*> GetArgs(const char* key);
    static void SetArgs(const char* key, const std::vector<std::string>& args);

    GuiAccess* GetGui() const { return gui; }
    void SetGui(GuiAccess* access) { gui = access; }

private:
    GuiAccess* gui;  // not owned
};
