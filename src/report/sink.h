// Where the answer and the trace go. Plain stdio underneath: a one-shot
// program started thousands of times a day should not pay for setting up
// iostreams and their locale on every run.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace qm {

class Sink {
 public:
  virtual ~Sink() = default;
  // False when the bytes could not be written.
  virtual bool Write(const std::string& bytes) = 0;
  virtual bool Flush() = 0;
};

// A stdio stream; closed at destruction when it was opened here.
class FileSink final : public Sink {
 public:
  explicit FileSink(std::FILE* file) : file_(file), owned_(false) {}
  // Creates (replaces) the file at `path` for writing; null when it cannot.
  static std::unique_ptr<FileSink> Create(const std::string& path);
  ~FileSink() override;
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  bool Write(const std::string& bytes) override;
  bool Flush() override;
  // Flushes and closes a file opened here; false when that failed.
  bool Close();

 private:
  FileSink(std::FILE* file, bool owned) : file_(file), owned_(owned) {}
  std::FILE* file_;
  bool owned_;
};

// Collects what is written; for tests and for building texts.
class StringSink final : public Sink {
 public:
  bool Write(const std::string& bytes) override {
    if (failing_) return false;
    text_ += bytes;
    return true;
  }
  bool Flush() override { return !failing_; }
  const std::string& str() const { return text_; }
  // Makes every later write fail, like a full disk or a closed pipe.
  void Fail() { failing_ = true; }

 private:
  std::string text_;
  bool failing_ = false;
};

}  // namespace qm
