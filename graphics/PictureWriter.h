#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Encodes pictures to PNG files on a thread of its own, so that a run draws the
// next event while the last picture is compressed. One picture is written while
// one more waits; a third waits for the first. Failures come back on the caller's
// thread, through takeFailures.
class PictureWriter {
public:
    PictureWriter();
    ~PictureWriter();  // writes what is pending first
    PictureWriter(const PictureWriter&) = delete;
    PictureWriter& operator=(const PictureWriter&) = delete;

    // Copies an RGB picture whose rows run from the bottom up and writes it to path.
    void write(const std::string& path, const unsigned char* rgbBottomUp, int width, int height);
    // Waits until every picture handed over is in its file.
    void flush();
    // One line for each picture that could not be written since the last call.
    std::vector<std::string> takeFailures();

private:
    void run();

    std::mutex lock;
    std::condition_variable changed;
    bool pending = false;  // a picture waits in next
    bool busy = false;     // the worker is writing one
    bool stopping = false;
    std::string nextPath;
    std::vector<unsigned char> next;
    int nextWidth = 0;
    int nextHeight = 0;
    std::vector<std::string> failures;
    std::thread worker;
};
