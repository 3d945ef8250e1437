#pragma once

#include <array>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PendingFile.h"
#include "PngFile.h"

// Encodes pictures to PNG files on a thread of its own, so that a run draws the next event
// while the last picture is compressed, and gives the written files their names on a second
// thread: bringing a file to the disk before its rename waits on the disk, not the processor,
// and the next picture is compressed meanwhile. One picture is encoded while one more waits; a
// third waits for the first. Failures come back on the caller's thread, through takeFailures.
class PictureWriter {
public:
    PictureWriter();
    ~PictureWriter();  // writes what is pending first
    PictureWriter(const PictureWriter&) = delete;
    PictureWriter& operator=(const PictureWriter&) = delete;

    // Copies a picture of RGB (3 bytes per pixel) or RGBA pixels (4; the alpha is left out of
    // the file) whose rows run from the bottom up, and writes it to path.
    void write(const std::string& path, const unsigned char* pixelsBottomUp, int width, int height,
               int bytesPerPixel);
    // Waits until every picture handed over is in its file.
    void flush();
    // One line for each picture that could not be written since the last call.
    std::vector<std::string> takeFailures();

private:
    static constexpr std::size_t kFilesToName = 4;  // written files waiting for their names

    void encodeAll();
    void nameAll();
    bool idle() const { return !pending && !encoding && filesToName == 0 && !naming; }

    std::mutex lock;
    std::condition_variable changed;
    bool pending = false;   // a picture waits in next
    bool encoding = false;  // the encoder is writing one
    bool naming = false;    // the namer is bringing the first of toName to its name
    bool stopping = false;
    std::string nextPath;
    std::vector<unsigned char> next;
    int nextWidth = 0;
    int nextHeight = 0;
    int nextBytesPerPixel = 3;
    // Files written under their temporary names, oldest first from firstToName, in a ring.
    std::array<PendingFile, kFilesToName> toName;
    std::size_t firstToName = 0;
    std::size_t filesToName = 0;
    std::vector<std::string> failures;
    std::thread encoder;
    std::thread namer;
};
