#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Result.h"

// A minimal element tree of a Word document part: local element names, the
// "val" attribute and the text of "t" elements, nothing else. Input comes
// from customers, so the parser accepts no document type declaration, no
// entity declaration and no external reference (only the predefined and
// numeric character references are expanded, nothing is ever loaded), and
// caps nesting depth and element count; every walk over the tree is bounded
// by that depth, and the length of one token. Names and values are interned (up to a bound, so a flood of
// distinct names cannot bloat the table; the rest are stored once each) and
// nodes live in one flat
// array, so a 64 MiB part stays a compact tree.
//
// A tree is immutable once built and safe to read from any thread; a parser
// belongs to one thread.
namespace speechscript {

inline constexpr int MaxXMLDepth = 256;
inline constexpr std::size_t MaxXMLElements = 4u << 20;
// One token (a tag with its attributes, a comment) and the text of one "t"
// element. The tokenizer scans an unfinished token again with every piece
// it is given, so an unbounded one costs time quadratic in its length.
inline constexpr std::size_t MaxXMLTokenBytes = 4u << 20;

struct XMLLimits {
    int depth = MaxXMLDepth;
    std::size_t elements = MaxXMLElements;
    std::size_t token = MaxXMLTokenBytes;
};

class XMLTree;

// A handle on one element of a tree (or on its unnamed root); valid while
// the tree lives.
class XMLNode {
public:
    std::string_view name() const;
    std::string_view val() const;
    std::string_view text() const;

    class Children;
    Children children() const;

    // The first descendant named `name`, depth first in document order; the
    // node itself is not tested.
    std::optional<XMLNode> find(std::string_view name) const;

    bool operator==(const XMLNode&) const = default;

private:
    friend class XMLTree;
    XMLNode(const XMLTree* tree, std::uint32_t index) : m_tree(tree), m_index(index) {}
    const XMLTree* m_tree;
    std::uint32_t m_index;
};

class XMLTree {
public:
    XMLNode root() const { return XMLNode(this, 0); }
    std::size_t elementCount() const { return m_nodes.size() - 1; }
    std::size_t internedCount() const { return m_strings.size(); }
    // Bytes held by the tree's arrays and strings (an estimate of its memory).
    std::size_t bytesUsed() const;

private:
    friend class XMLNode;
    friend class XMLTreeParser;
    static constexpr std::uint32_t None = 0; // no child, no sibling, no text (index 0 is the root)

    // Nodes are stored in document order, so an element's first child, when
    // it has one, is the node right after it: a flag stands for the index.
    static constexpr std::uint32_t HasChildren = 0x80000000u;
    struct Node {
        std::uint32_t name = 0; // a string reference (see string())
        std::uint32_t val = 0;  // a string reference
        std::uint32_t text = 0; // index into m_spans
        std::uint32_t next = None; // the next sibling's index, with HasChildren
    };
    std::vector<Node> m_nodes;
    std::uint32_t firstChild(std::uint32_t i) const { return (m_nodes[i].next & HasChildren) ? i + 1 : None; }
    std::uint32_t nextSibling(std::uint32_t i) const { return m_nodes[i].next & ~HasChildren; }
    // A string reference is an index into m_strings (interned), or with
    // SpanRef set an index into m_spans.
    static constexpr std::uint32_t SpanRef = 0x80000000u;
    std::string_view string(std::uint32_t ref) const;
    std::vector<std::string> m_strings; // [0] is ""
    // The texts of "t" elements, each contiguous in one arena.
    struct Span {
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
    };
    std::vector<Span> m_spans; // [0] is the empty text
    std::string m_text;        // texts and the strings that were not interned
};

class XMLNode::Children {
public:
    class iterator {
    public:
        using value_type = XMLNode;
        using difference_type = std::ptrdiff_t;
        XMLNode operator*() const { return XMLNode(m_tree, m_index); }
        iterator& operator++();
        iterator operator++(int)
        {
            auto old = *this;
            ++*this;
            return old;
        }
        bool operator==(const iterator&) const = default;

    private:
        friend class Children;
        friend class XMLNode;
        iterator(const XMLTree* tree, std::uint32_t index) : m_tree(tree), m_index(index) {}
        const XMLTree* m_tree = nullptr;
        std::uint32_t m_index = 0;
    };
    iterator begin() const { return m_begin; }
    iterator end() const { return iterator(m_begin.m_tree, 0); }

private:
    friend class XMLNode;
    explicit Children(iterator begin) : m_begin(begin) {}
    iterator m_begin;
};

// Builds a tree from document bytes given in pieces, so a part can be read
// from its archive without holding it whole. After an error every later call
// repeats it.
class XMLTreeParser {
public:
    // `sizeHint`, the expected input size, lets the tree reserve its arrays
    // once instead of growing them step by step.
    explicit XMLTreeParser(XMLLimits limits = {}, std::size_t sizeHint = 0);
    ~XMLTreeParser();
    XMLTreeParser(const XMLTreeParser&) = delete;
    XMLTreeParser& operator=(const XMLTreeParser&) = delete;

    core::Result<> feed(std::string_view bytes);
    // Ends the input; the tree, or the tokenizer's (or a cap's) error.
    core::Result<XMLTree> finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

core::Result<XMLTree> parseXMLTree(std::string_view bytes, XMLLimits limits = {});

} // namespace speechscript
