#include "reader/import/news_writer.h"

namespace quib {

struct NewsWriter::Impl {};

NewsWriter::NewsWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
NewsWriter::~NewsWriter() = default;

Result<std::unique_ptr<NewsWriter>> NewsWriter::open(const std::string& quibDir, const NewsOptions&) {
    return Status::invalid(quibDir + ": news import is not available yet");
}

Result<NewsOutcome> NewsWriter::add(std::string_view, std::string_view) {
    return Status::invalid("unavailable");
}
Status NewsWriter::commit() { return Status(); }

}  // namespace quib
