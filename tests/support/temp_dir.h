// A fresh folder for one test, removed with everything in it afterwards, and
// a folder made the working directory for the life of an object.
#ifndef KOLVADEX_TESTS_SUPPORT_TEMP_DIR_H_
#define KOLVADEX_TESTS_SUPPORT_TEMP_DIR_H_

#include <filesystem>
#include <string>

namespace kolvadex::testing {

class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  [[nodiscard]] const std::string& path() const { return path_; }
  // path() + "/" + name
  [[nodiscard]] std::string File(const std::string& name) const;
  // Writes `content` to File(name), bytes as given.
  void Write(const std::string& name, const std::string& content) const;
  // Lets every user into the folder and write its files (for a child process
  // run as another user).
  void OpenToEveryone() const;

 private:
  std::string path_;
};

// Makes `path` the working directory for the life of the object, and the
// previous one again afterwards.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& path) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;
  ~WorkingDirectory() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

}  // namespace kolvadex::testing

#endif  // KOLVADEX_TESTS_SUPPORT_TEMP_DIR_H_
