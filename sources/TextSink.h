#pragma once

#include <string>

#include "EventSource.h"
#include "PFBase.h"
#include "TextFiles.h"

// Writes every C string it receives to a file or to standard output, each
// followed by a newline unless it ends with one already.
class TextSink : public PFBase, public FallibleStage, public FileUser {
public:
    explicit TextSink(const std::string& name);
    ~TextSink() override;

    void Start() override;
    void Stop() override;
    std::string StageFailure() const override { return failure; }
    std::vector<File> FilesInUse() const override;

    void write(const char* text);
    void setFile(std::string* file);

private:
    std::string fileName;
    text_files::TextWriter out;
    bool started;
    std::string failure;
};
