/*
 * Texts are gathered in the writer's buffer and sent on when it is full. setFile picks the path,
 * Start opens it and clears the last failure, write appends, and Stop closes. The first error
 * stays in failure for StageFailure and makes write ignore further texts until the next Start.
 */
#include "TextSink.h"

#include <cstring>

TextSink::TextSink(const std::string& name) : PFBase(nullptr, "NoName"), fileName("-"), started(false) {
    SetName(name);
    SetDescription("Writes every text it receives to a file or to standard output, one after the other");
    AddInput("text", &TextSink::write, PF_CSTRING,
             "text to write; a newline follows unless it ends with one");
    AddInput("file", &TextSink::setFile, PF_STRING,
             "file to write, relative to the output folder; \"-\" (the default) is standard output; "
             "names ending in .gz are compressed");
}

TextSink::~TextSink() {
    if (started) Stop();
}

void TextSink::setFile(std::string* file) { fileName = file->empty() ? "-" : *file; }

std::vector<FileUser::File> TextSink::FilesInUse() const {
    if (fileName == "-") return {};
    return {File{text_files::outputPath(fileName), true, "file"}};
}

void TextSink::Start() {
    failure.clear();
    started = true;
    std::string error;
    if (!out.open(text_files::outputPath(fileName), error)) failure = error;
}

void TextSink::Stop() {
    if (!started) return;
    started = false;
    std::string error;
    // An earlier write error is kept, as it came before any close error.
    if (out.isOpen() && !out.close(error) && failure.empty()) failure = error;
}

void TextSink::write(const char* text) {
    if (text == nullptr || !out.isOpen() || !failure.empty()) return;
    const std::size_t length = std::strlen(text);
    std::string& pending = out.pending();
    pending.append(text, length);
    // Testing the length first keeps text[length - 1] in range: "" becomes an empty line, "a"
    // becomes "a\n".
    if (length == 0 || text[length - 1] != '\n') pending += '\n';
    std::string error;
    if (!out.flushIfFull(error)) failure = error;
}
