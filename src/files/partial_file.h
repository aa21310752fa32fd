#pragma once
// A received file while it is written: under a temporary name beside its real one, so that
// a file under a real name in the inbox is always whole. Dropped before it is kept, the
// temporary is removed.

#include <functional>
#include <string>

#include "core/result.h"
#include "files/file_handle.h"

namespace nelvora {

class PartialFile {
public:
    // Creates the temporary in `folder` for the file `name`. With `replace`, the entry that
    // now has that name gives way to the file once it is kept (a later file of the same name
    // in one transfer replaces the earlier one); without, nothing there is ever replaced.
    static Result<PartialFile> create(FileHandle folder, std::string name, bool replace);

    PartialFile(PartialFile&& other) noexcept;
    PartialFile& operator=(PartialFile&&) = delete;
    PartialFile(const PartialFile&) = delete;
    ~PartialFile();

    const FileHandle& file() const { return file_; }

    // Closes the file and gives it its real name. When that name was taken after the file was
    // announced, the file takes the first collision name that is free and not `taken`. Gives
    // the name it now has.
    Result<std::string> keep(const std::function<bool(const std::string&)>& taken);

private:
    PartialFile(FileHandle folder, FileHandle file, std::string temporary, std::string name, bool replace);

    FileHandle folder_;
    FileHandle file_;
    std::string temporary_;  // empty once kept or moved from
    std::string name_;
    bool replace_ = false;
};

}  // namespace nelvora
