// JSON written as it is made, for reports too large to hold as a
// document: each value appended to a buffer, handed to a sink whenever
// the buffer fills, in the layout of the reports' documents (dump() of
// report_parts.h: two spaces a level, one value a line, "[]" and "{}"
// when empty), so that a report written either way reads the same.
//
// Numbers are written as nlohmann's dump writes them, through
// report_parts.h's json_number_into (the one conversion the products'
// rows use too); a value that is not finite is null.  Strings are
// UTF-8, with '"', '\\' and control characters escaped, and every byte
// that is not part of valid UTF-8 written as U+FFFD.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "plan/report_parts.h"

class JsonWriter {
public:
    using Sink = std::function<void(std::string_view)>;

    // Appends to out; with a sink, hands out's bytes to it whenever they
    // pass a megabyte, and at finish().
    explicit JsonWriter(std::string& out, Sink sink = nullptr) : out_(out), sink_(std::move(sink)) {}

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }

    // The key of the next value, inside an object.
    void key(std::string_view name) {
        next();
        string_bytes(name);
        out_ += ": ";
        keyed_ = true;
    }

    void value(double x) {
        next();
        number(x);
        after();
    }
    void value(int64_t x) { integer(x); }
    void value(int x) { integer(x); }
    void value(uint32_t x) { integer(x); }
    void value(uint64_t x) { integer(x); }
    void value(bool x) {
        next();
        out_ += x ? "true" : "false";
        after();
    }
    void value(std::string_view text) {
        next();
        string_bytes(text);
        after();
    }
    void value(const char* text) { value(std::string_view(text)); }
    void value(const std::string& text) { value(std::string_view(text)); }
    void null() {
        next();
        out_ += "null";
        after();
    }
    // A small document made the usual way (nlohmann), in place.
    void value(const nlohmann::ordered_json& document) {
        switch (document.type()) {
            case nlohmann::ordered_json::value_t::object:
                begin_object();
                for (const auto& [name, item] : document.items()) {
                    key(name);
                    value(item);
                }
                end_object();
                break;
            case nlohmann::ordered_json::value_t::array:
                begin_array();
                for (const auto& item : document) value(item);
                end_array();
                break;
            case nlohmann::ordered_json::value_t::string: value(document.get_ref<const std::string&>()); break;
            case nlohmann::ordered_json::value_t::boolean: value(document.get<bool>()); break;
            case nlohmann::ordered_json::value_t::number_integer: value(document.get<int64_t>()); break;
            case nlohmann::ordered_json::value_t::number_unsigned: value(document.get<uint64_t>()); break;
            case nlohmann::ordered_json::value_t::number_float: value(document.get<double>()); break;
            default: null(); break;
        }
    }

    template <typename T>
    void field(std::string_view name, const T& x) {
        key(name);
        value(x);
    }
    // A number, or null when it is not finite.
    void number_field(std::string_view name, double x) {
        key(name);
        value(x);
    }

    // Ends the document with a line end and hands everything to the sink.
    void finish() {
        out_ += '\n';
        if (sink_) {
            sink_(out_);
            out_.clear();
        }
    }

    // The number as the writer lays it out ("null" when not finite).
    static std::string number_text(double x) {
        std::string text;
        append_number(text, x);
        return text;
    }

private:
    struct Level {
        bool object;
        size_t count;
    };
    std::string& out_;
    Sink sink_;
    std::vector<Level> levels_;
    bool keyed_ = false;  // the value to come has its key written

    void indent(size_t depth) {
        out_ += '\n';
        out_.append(2 * depth, ' ');
    }

    // Before a value or a key: the comma and line of an element.
    void next() {
        if (keyed_) return;
        if (levels_.empty()) return;
        Level& level = levels_.back();
        if (level.count++ > 0) out_ += ',';
        indent(levels_.size());
    }

    void after() {
        keyed_ = false;
        if (sink_ && out_.size() >= (size_t{1} << 20)) {
            sink_(out_);
            out_.clear();
        }
    }

    void open(char c) {
        next();
        keyed_ = false;
        out_ += c;
        levels_.push_back({c == '{', 0});
    }

    void close(char c) {
        const bool empty = levels_.back().count == 0;
        levels_.pop_back();
        if (!empty) indent(levels_.size());
        out_ += c;
        after();
    }

    template <typename T>
    void integer(T x) {
        next();
        char text[24];
        const auto written = std::to_chars(text, text + sizeof text, x);
        out_.append(text, written.ptr);
        after();
    }

    void number(double x) { append_number(out_, x); }

    // As dump() writes it, by report_parts.h's one conversion.
    static void append_number(std::string& out, double x) {
        char text[number_room];
        out.append(text, json_number_into(text, x));
    }

    // At a byte from 0x80 of s (n bytes left): the length of the valid
    // UTF-8 sequence there, or, as a negative number, that of the
    // longest start of one that the bytes after it (or the end) cut short,
    // which one U+FFFD replaces as nlohmann's dump replaces it (-1 for a
    // byte that starts none).
    static int utf8_length(const unsigned char* s, size_t n) {
        const unsigned char c = s[0];
        int length = 0;
        unsigned char low = 0x80, high = 0xBF;  // the second byte's range
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0) low = 0xA0;   // not overlong
            if (c == 0xED) high = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;  // up to U+10FFFF
        } else {
            return -1;
        }
        for (int i = 1; i < length; ++i) {
            const size_t at = static_cast<size_t>(i);
            const bool fits = at < n && (i == 1 ? s[at] >= low && s[at] <= high : s[at] >= 0x80 && s[at] <= 0xBF);
            if (!fits) return -i;
        }
        return length;
    }

    void string_bytes(std::string_view text) {
        out_ += '"';
        const auto* s = reinterpret_cast<const unsigned char*>(text.data());
        const size_t n = text.size();
        size_t i = 0;
        while (i < n) {
            const unsigned char c = s[i];
            if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
                size_t j = i + 1;
                while (j < n && s[j] >= 0x20 && s[j] < 0x80 && s[j] != '"' && s[j] != '\\') ++j;
                out_.append(text.data() + i, j - i);
                i = j;
                continue;
            }
            if (c >= 0x80) {
                const int length = utf8_length(s + i, n - i);
                if (length < 0) {
                    out_ += "\xEF\xBF\xBD";
                    i += static_cast<size_t>(-length);
                } else {
                    out_.append(text.data() + i, static_cast<size_t>(length));
                    i += static_cast<size_t>(length);
                }
                continue;
            }
            switch (c) {
                case '"': out_ += "\\\""; break;
                case '\\': out_ += "\\\\"; break;
                case '\b': out_ += "\\b"; break;
                case '\f': out_ += "\\f"; break;
                case '\n': out_ += "\\n"; break;
                case '\r': out_ += "\\r"; break;
                case '\t': out_ += "\\t"; break;
                default: {
                    static const char hex[] = "0123456789abcdef";
                    out_ += "\\u00";
                    out_ += hex[c >> 4];
                    out_ += hex[c & 15];
                }
            }
            ++i;
        }
        out_ += '"';
    }
};
