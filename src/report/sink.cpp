/*
 * Writes bytes to a stdio stream. A FileSink from Create owns its file and closes it, while one
 * wrapping an existing stream such as stdout only writes to and flushes it.
 */
#include "report/sink.h"

namespace qm {

std::unique_ptr<FileSink> FileSink::Create(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return nullptr;
  return std::unique_ptr<FileSink>(new FileSink(file, true));
}

FileSink::~FileSink() {
  if (owned_ && file_ != nullptr) std::fclose(file_);
}

bool FileSink::Write(const std::string& bytes) {
  if (file_ == nullptr) return false;
  return std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size();
}

bool FileSink::Flush() { return file_ != nullptr && std::fflush(file_) == 0; }

bool FileSink::Close() {
  if (file_ == nullptr) return false;
  const bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
  const bool closed = owned_ ? std::fclose(file_) == 0 : true;
  // Cleared so that later writes, flushes and the destructor leave the stream alone.
  file_ = nullptr;
  return ok && closed;
}

}  // namespace qm
