// The few settings of the reader's configuration files that the import
// uses, read by the reader's rules for text keys.
#pragma once

#include <optional>
#include <string>

namespace quib {

// The value of the text setting `key` (case-blind): $QUIB/config first,
// then the user's file, a later line winning.  The rest of the line after
// the key with leading blanks, tabs and '=' skipped; an empty rest unsets
// it; a key alone on its line leaves it as it was.
std::optional<std::string> textSetting(const std::string& quibDir, const std::string& userConfig,
                                       const std::string& key);

// `uncompress`, or the default archiver template when it is unset.
std::string uncompressTemplate(const std::string& quibDir, const std::string& userConfig);

}  // namespace quib
