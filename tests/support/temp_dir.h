#pragma once
// A private temporary directory (mode 0700) that is removed with everything
// in it when the object goes.

#include <string>
#include <string_view>

namespace qs_test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    // Path() + "/" + name.
    std::string Join(std::string_view name) const;

private:
    std::string path_;
};

}  // namespace qs_test
