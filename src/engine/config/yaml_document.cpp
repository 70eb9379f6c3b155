#include "engine/config/yaml_document.h"

#include <libfyaml.h>

#include <new>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "base/result.h"
#include "base/text.h"
#include "engine/config/yaml_values.h"

namespace vantorel::yaml {

// Every node of a document in one array. A collection lists its children (key, value,
// key, value, ... for a mapping) as a range of `children`; an alias is just the index of
// its anchor's node there, so nodes are shared, never copied, and cycles cost nothing.
struct Document {
  struct Entry {
    Node::Type type = Node::Type::scalar;
    Style style = Style::plain;
    std::uint32_t text_begin = 0, text_size = 0;
    std::uint32_t tag_begin = 0, tag_size = 0;
    std::uint32_t children_begin = 0, children_size = 0;
    int line = 0, column = 0;
  };
  std::vector<Entry> nodes;
  std::vector<std::uint32_t> children;
  std::string texts;  // scalar contents and tags, one after another
};

Node::Type Node::type() const { return document_->nodes[index_].type; }
Style Node::style() const { return document_->nodes[index_].style; }
int Node::line() const { return document_->nodes[index_].line; }
int Node::column() const { return document_->nodes[index_].column; }

std::string_view Node::text() const {
  const Document::Entry& entry = document_->nodes[index_];
  return std::string_view(document_->texts).substr(entry.text_begin, entry.text_size);
}

std::string_view Node::tag() const {
  const Document::Entry& entry = document_->nodes[index_];
  return std::string_view(document_->texts).substr(entry.tag_begin, entry.tag_size);
}

std::vector<Node> Node::items() const {
  const Document::Entry& entry = document_->nodes[index_];
  std::vector<Node> items;
  if (entry.type != Type::sequence) return items;
  items.reserve(entry.children_size);
  for (std::uint32_t i = 0; i < entry.children_size; ++i)
    items.push_back(Node(document_, document_->children[entry.children_begin + i]));
  return items;
}

std::vector<std::pair<Node, Node>> Node::entries() const {
  const Document::Entry& entry = document_->nodes[index_];
  std::vector<std::pair<Node, Node>> entries;
  if (entry.type != Type::mapping) return entries;
  entries.reserve(entry.children_size / 2);
  for (std::uint32_t i = 0; i + 1 < entry.children_size; i += 2)
    entries.emplace_back(Node(document_, document_->children[entry.children_begin + i]),
                         Node(document_, document_->children[entry.children_begin + i + 1]));
  return entries;
}

namespace {

using Status = std::expected<void, std::string>;

struct Position {
  int line = 1;
  int column = 1;
};

std::unexpected<std::string> error_at(Position at, std::string_view reason) {
  return std::unexpected("error at line " + std::to_string(at.line) + ", column " + std::to_string(at.column) + ": " +
                         std::string(reason));
}

std::string_view text_of(fy_token* token) {
  if (token == nullptr) return {};
  std::size_t size = 0;
  const char* text = fy_token_get_text(token, &size);
  if (text == nullptr) throw std::bad_alloc();  // libfyaml fails here only when out of memory
  return std::string_view(text, size);
}

// The code point at `at` when YAML does not allow it anywhere in a stream: a C0 or C1
// control other than tab, line feed, carriage return and next line; DEL; U+FFFE; U+FFFF.
// `text` is well-formed UTF-8.
std::optional<char32_t> unprintable_at(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) -> char32_t { return i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0; };
  const char32_t first = byte(at);
  if ((first < 0x20 && first != '\t' && first != '\n' && first != '\r') || first == 0x7F) return first;
  if (first == 0xC2 && byte(at + 1) <= 0x9F && byte(at + 1) != 0x85) return byte(at + 1);
  if (first == 0xEF && byte(at + 1) == 0xBF && byte(at + 2) >= 0xBE) return 0xFFFE + (byte(at + 2) - 0xBE);
  return std::nullopt;
}

// YAML streams are Unicode text of printable characters. libfyaml lets invalid UTF-8 and
// control characters through in plain scalars and comments, and loops forever on a
// directive name that is not UTF-8, so the text is checked before it sees it.
Status check_characters(std::string_view text) {
  if (!is_valid_utf8(text)) return std::unexpected("YAML text is not valid UTF-8");
  Position at;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (const auto character = unprintable_at(text, i)) {
      constexpr std::string_view digits = "0123456789ABCDEF";
      std::string code = "U+";
      for (int shift = 12; shift >= 0; shift -= 4) code += digits[(*character >> shift) & 0xF];
      return error_at(at, "character " + code + " is not allowed");
    }
    if (text[i] == '\n') {
      ++at.line;
      at.column = 1;
    } else if ((static_cast<std::uint8_t>(text[i]) & 0xC0) != 0x80) {
      ++at.column;
    }
  }
  return {};
}

Style style_of(fy_token* token) {
  if (token == nullptr) return Style::plain;  // an empty scalar
  switch (fy_token_scalar_style(token)) {
    case FYSS_SINGLE_QUOTED: return Style::single_quoted;
    case FYSS_DOUBLE_QUOTED: return Style::double_quoted;
    case FYSS_LITERAL: return Style::literal;
    case FYSS_FOLDED: return Style::folded;
    default: return Style::plain;
  }
}

struct DiagnosticsDeleter {
  void operator()(fy_diag* diagnostics) const { fy_diag_destroy(diagnostics); }
};
struct ParserDeleter {
  void operator()(fy_parser* parser) const { fy_parser_destroy(parser); }
};

// One parser event, freed when it goes out of scope.
class Event {
 public:
  explicit Event(fy_parser* parser) : parser_(parser), event_(fy_parser_parse(parser)) {}
  ~Event() {
    if (event_ != nullptr) fy_parser_event_free(parser_, event_);
  }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  fy_event* operator->() const { return event_; }
  explicit operator bool() const { return event_ != nullptr; }
  // Where the event starts; absent for what has no text (an implicit document start, an
  // empty scalar).
  std::optional<Position> position() const {
    const fy_mark* mark = fy_event_start_mark(event_);
    if (mark == nullptr) return std::nullopt;
    return Position{mark->line + 1, mark->column + 1};
  }

 private:
  fy_parser* parser_;
  fy_event* event_;
};

}  // namespace

// Builds a Document from parser events, with the rules libfyaml's event stream leaves to
// its consumer: one document, aliases after their anchors, unique keys, limited depth.
class DocumentBuilder {
 public:
  explicit DocumentBuilder(std::size_t input_size) : tag_budget_(input_size + 4096) {}

  std::expected<Node, std::string> read(std::string_view text) {
    fy_diag_cfg diagnostics_config;
    fy_diag_cfg_default(&diagnostics_config);
    diagnostics_config.fp = nullptr;  // collected, never printed
    diagnostics_config.level = FYET_ERROR;
    const std::unique_ptr<fy_diag, DiagnosticsDeleter> diagnostics(fy_diag_create(&diagnostics_config));
    if (!diagnostics) throw std::bad_alloc();
    fy_diag_set_collect_errors(diagnostics.get(), true);
    const fy_parse_cfg config{
        .search_path = nullptr,
        .flags = static_cast<fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_DEFAULT_VERSION_1_2 | FYPCF_JSON_NONE),
        .userdata = nullptr,
        .diag = diagnostics.get(),
    };
    const std::unique_ptr<fy_parser, ParserDeleter> parser(fy_parser_create(&config));
    if (!parser) throw std::bad_alloc();
    if (fy_parser_set_string(parser.get(), text.data(), text.size()) != 0) throw std::bad_alloc();

    // Every event but the last consumes input or ends a node, so there are at most two per
    // byte; more would mean the parser is going round in circles.
    const std::size_t event_limit = 4 * text.size() + 16;
    for (std::size_t events = 0;; ++events) {
      if (events > event_limit) return fail("the parser makes no progress");
      const Event event(parser.get());
      if (!event) return syntax_error(diagnostics.get());
      if (event->type == FYET_STREAM_END) break;
      position_ = event.position().value_or(position_);
      VR_TRY(take(event));
    }
    if (!root_) root_ = VR_TRY(add_node(Node::Type::scalar, nullptr));  // an empty stream is null
    return Node(document_, *root_);
  }

 private:
  // A collection whose end has not been read yet.
  struct Open {
    std::uint32_t node;
    std::vector<std::uint32_t> children;
    std::unordered_set<std::string> keys;  // identities of the keys of a mapping
  };

  Status take(const Event& event) {
    switch (event->type) {
      case FYET_DOCUMENT_START: {
        if (documents_ > 0) return fail("more than one document");
        // libfyaml lets directives go without the "---" that must follow them.
        fy_document_state* state = event->document_start.document_state;
        if (event->document_start.implicit && state != nullptr &&
            (fy_document_state_version_explicit(state) || fy_document_state_tags_explicit(state)))
          return fail("directives without \"---\" after them");
        return {};
      }
      case FYET_DOCUMENT_END: ++documents_; return {};
      case FYET_SCALAR: {
        const std::uint32_t node = VR_TRY(add_node(Node::Type::scalar, event->scalar.tag));
        Document::Entry& entry = document_->nodes[node];
        entry.style = style_of(event->scalar.value);
        std::tie(entry.text_begin, entry.text_size) = store(text_of(event->scalar.value));
        anchor(event->scalar.anchor, node);
        return attach(node);
      }
      case FYET_ALIAS: {
        const std::string name(text_of(event->alias.anchor));
        const auto anchored = anchors_.find(name);
        if (anchored == anchors_.end()) return fail("undefined alias *" + name);
        return attach(anchored->second);
      }
      case FYET_SEQUENCE_START:
        return open(Node::Type::sequence, event->sequence_start.tag, event->sequence_start.anchor);
      case FYET_MAPPING_START: return open(Node::Type::mapping, event->mapping_start.tag, event->mapping_start.anchor);
      case FYET_SEQUENCE_END:
      case FYET_MAPPING_END: close(); return {};
      default: return {};
    }
  }

  Status open(Node::Type type, fy_token* tag, fy_token* anchor_token) {
    if (open_.size() >= depth_limit) return fail("nesting deeper than " + std::to_string(depth_limit) + " levels");
    const std::uint32_t node = VR_TRY(add_node(type, tag));
    anchor(anchor_token, node);  // before the children, so that they may refer to it
    VR_TRY(attach(node));
    open_.push_back(Open{node, {}, {}});
    return {};
  }

  void close() {
    Open finished = std::move(open_.back());
    open_.pop_back();
    Document::Entry& entry = document_->nodes[finished.node];
    entry.children_begin = static_cast<std::uint32_t>(document_->children.size());
    entry.children_size = static_cast<std::uint32_t>(finished.children.size());
    document_->children.insert(document_->children.end(), finished.children.begin(), finished.children.end());
  }

  // Makes `node` the next child of the innermost open collection, or the root.
  Status attach(std::uint32_t node) {
    if (open_.empty()) {
      root_ = node;
      return {};
    }
    Open& parent = open_.back();
    const bool is_key = document_->nodes[parent.node].type == Node::Type::mapping && parent.children.size() % 2 == 0;
    if (is_key) {
      const Node key(document_, node);
      if (auto identity = key_identity(key); identity && !parent.keys.insert(std::move(*identity)).second)
        return fail("duplicate entry with key \"" + std::string(key.text()) + "\"");
    }
    parent.children.push_back(node);
    return {};
  }

  std::expected<std::uint32_t, std::string> add_node(Node::Type type, fy_token* tag) {
    Document::Entry entry;
    entry.type = type;
    entry.line = position_.line;
    entry.column = position_.column;
    if (tag != nullptr) std::tie(entry.tag_begin, entry.tag_size) = VR_TRY(intern_tag(tag));
    document_->nodes.push_back(entry);
    return static_cast<std::uint32_t>(document_->nodes.size() - 1);
  }

  void anchor(fy_token* token, std::uint32_t node) {
    if (token != nullptr) anchors_.insert_or_assign(std::string(text_of(token)), node);  // the latest one counts
  }

  std::pair<std::uint32_t, std::uint32_t> store(std::string_view text) {
    const auto begin = static_cast<std::uint32_t>(document_->texts.size());
    document_->texts.append(text);
    return {begin, static_cast<std::uint32_t>(text.size())};
  }

  // Tags repeat, so each distinct one is resolved and stored once, found by how it was
  // written: resolving means copying its %TAG prefix, which may be long. A long prefix
  // used with many different suffixes could still make the tags far larger than the input.
  std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> intern_tag(fy_token* tag) {
    std::size_t handle_size = 0, suffix_size = 0;
    const char* handle = fy_tag_token_handle(tag, &handle_size);
    const char* suffix = fy_tag_token_suffix(tag, &suffix_size);
    std::string written = handle && suffix ? std::string(handle, handle_size) + '\0' + std::string(suffix, suffix_size)
                                           : std::string(text_of(tag));
    const auto [found, inserted] = tags_.try_emplace(std::move(written));
    if (inserted) {
      const std::string_view resolved = text_of(tag);
      tag_bytes_ += resolved.size();
      if (tag_bytes_ > tag_budget_) return fail("tags expand beyond the size of the input");
      found->second = store(resolved);
    }
    return found->second;
  }

  std::unexpected<std::string> fail(std::string_view reason) const { return error_at(position_, reason); }

  static std::unexpected<std::string> syntax_error(fy_diag* diagnostics) {
    void* iterator = nullptr;
    if (const fy_diag_error* error = fy_diag_errors_iterate(diagnostics, &iterator))
      return error_at({error->line, error->column}, error->msg ? error->msg : "invalid YAML");
    return error_at({}, "invalid YAML");
  }

  const std::size_t tag_budget_;
  std::shared_ptr<Document> document_ = std::make_shared<Document>();
  std::optional<std::uint32_t> root_;
  std::vector<Open> open_;
  std::unordered_map<std::string, std::uint32_t> anchors_;
  std::unordered_map<std::string, std::pair<std::uint32_t, std::uint32_t>> tags_;
  std::size_t tag_bytes_ = 0;
  int documents_ = 0;
  Position position_;  // of the latest event that has one
};

std::expected<Node, std::string> load_document(std::string_view text) {
  if (text.size() > size_limit) return std::unexpected("YAML text larger than 1 MiB");
  VR_TRY(check_characters(text));
  return DocumentBuilder(text.size()).read(text);
}

}  // namespace vantorel::yaml
