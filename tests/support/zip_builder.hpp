// Builds small ZIP archives in tests (libarchive's writer), including links and entries flagged as encrypted.
#pragma once
#include <string>
#include <vector>

namespace morva::test {

struct ZipItem {
  enum class Kind { File, Dir, Symlink };
  std::string name;
  std::string content;  // the link target for a symlink
  Kind kind = Kind::File;
  bool encrypted = false;  // the entry is marked as encrypted (traditional PKWARE flag)
};

std::string make_zip(const std::vector<ZipItem>& items);

}  // namespace morva::test
