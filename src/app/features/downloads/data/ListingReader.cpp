#include "features/downloads/data/ListingReader.h"

#include <algorithm>
#include <array>

namespace qf {

namespace {

// Walks the parser's events. Depth 1 is the document, 2 the "files" array, 3 one item; a value
// that is not read is skipped at any depth, and nothing of it is kept.
class ListingEvents : public nlohmann::json_sax<Json> {
public:
    QList<RemoteFile> files;
    bool sawFiles = false;
    // A syntax error and where it was met; a parse that only ran out of text ends past the end.
    std::optional<QString> syntaxError;
    std::size_t errorPosition = 0;

    bool null() override { return scalar(Json(nullptr)); }
    bool boolean(bool value) override { return scalar(Json(value)); }
    bool number_integer(number_integer_t value) override { return scalar(Json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return scalar(Json(value)); }
    bool number_float(number_float_t value, const string_t &) override { return scalar(Json(value)); }
    bool string(string_t &value) override { return scalar(Json(std::move(value))); }
    bool binary(binary_t &) override { return scalar(Json(nullptr)); }

    bool start_object(std::size_t) override { return open(Json::object()); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t &name) override {
        if (skipping_ == 0)
            key_ = std::move(name);
        return true;
    }

    bool parse_error(std::size_t position, const std::string &, const nlohmann::detail::exception &error) override {
        syntaxError = QStringLiteral("invalid JSON: ") + QString::fromUtf8(error.what());
        errorPosition = position;
        return false;
    }

private:
    static bool isItemMember(const std::string &name) {
        static const std::array<std::string, 7> members{"id",   "name",      "size",    "sharedAt",
                                                        "type", "protected", "mimeType"};
        return std::find(members.begin(), members.end(), name) != members.end();
    }

    bool scalar(Json value) {
        if (skipping_ > 0)
            return true;
        switch (depth_) {
        case 0: json::requireObject(value, "document"); break;
        case 1:
            if (key_ == "files") {
                takeFiles();
                if (!value.is_null())
                    throw FormatError(QStringLiteral("member \"files\" must be an array"));
                sawFiles = false; // null counts as missing
            }
            break;
        case 2: json::requireObject(value, "shared item"); break;
        case 3:
            if (isItemMember(key_))
                item_[key_] = std::move(value);
            break;
        }
        return true;
    }

    bool open(Json container) {
        if (++depth_ > ListingReader::maxDepth)
            throw FormatError(QStringLiteral("the list of shared files is nested too deeply"));
        if (skipping_ > 0) {
            ++skipping_;
            return true;
        }
        switch (depth_) {
        case 1: json::requireObject(container, "document"); break;
        case 2:
            if (key_ != "files") {
                skipping_ = 1;
                break;
            }
            takeFiles();
            if (!container.is_array())
                throw FormatError(QStringLiteral("member \"files\" must be an array"));
            break;
        case 3:
            json::requireObject(container, "shared item");
            if (files.size() >= ListingReader::maxItems)
                throw FormatError(
                    QStringLiteral("the list of shared files has more than %1 items").arg(ListingReader::maxItems));
            item_ = Json::object();
            break;
        default:
            // A container where an item has a plain value: kept empty, so that the item's own
            // check names the member; its content is skipped.
            if (depth_ == 4 && isItemMember(key_))
                item_[key_] = std::move(container);
            skipping_ = 1;
            break;
        }
        return true;
    }

    bool close() {
        --depth_;
        if (skipping_ > 0) {
            --skipping_;
            return true;
        }
        if (depth_ == 2)
            files.append(RemoteFile::fromJson(item_));
        return true;
    }

    void takeFiles() {
        if (sawFiles)
            throw FormatError(QStringLiteral("member \"files\" appears twice"));
        sawFiles = true;
    }

    int depth_ = 0;    // containers open, skipped ones included
    int skipping_ = 0; // containers open inside a skipped value
    std::string key_;
    Json item_;
};

} // namespace

QList<RemoteFile> ListingReader::read(const QByteArray &body) {
    if (body.size() > maxBytes)
        throw FormatError(QStringLiteral("the list of shared files is too large"));
    ListingEvents events;
    Json::sax_parse(body.constBegin(), body.constEnd(), &events);
    if (events.syntaxError)
        throw FormatError(*events.syntaxError);
    if (!events.sawFiles)
        throw FormatError(QStringLiteral("member \"files\" is missing"));
    return std::move(events.files);
}

std::optional<QString> ListingReader::refusal(const QByteArray &start) {
    if (start.size() > maxBytes)
        return QStringLiteral("the list of shared files is too large");
    ListingEvents events;
    try {
        Json::sax_parse(start.constBegin(), start.constEnd(), &events);
    } catch (const FormatError &e) {
        return QString::fromUtf8(e.what());
    }
    // Running out of text is reported one past its end: the rest may still come.
    if (events.syntaxError && events.errorPosition <= std::size_t(start.size()))
        return events.syntaxError;
    return std::nullopt;
}

} // namespace qf
