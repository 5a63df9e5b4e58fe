#include "internal/speechscript/XMLTree.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>

#include <expat.h>

namespace speechscript {

namespace {
// Distinct names and values kept in the intern table; real documents use a
// few hundred.
constexpr std::size_t MaxInterned = 4096;

std::string byteCount(std::size_t n)
{
    if (n >= (1u << 20) && n % (1u << 20) == 0)
        return std::to_string(n >> 20) + " MiB";
    return std::to_string(n) + " bytes";
}
}

std::string_view XMLTree::string(std::uint32_t ref) const
{
    if (!(ref & SpanRef))
        return m_strings[ref];
    auto span = m_spans[ref & ~SpanRef];
    return std::string_view(m_text).substr(span.offset, span.length);
}

std::string_view XMLNode::name() const { return m_tree->string(m_tree->m_nodes[m_index].name); }
std::string_view XMLNode::val() const { return m_tree->string(m_tree->m_nodes[m_index].val); }
std::string_view XMLNode::text() const { return m_tree->string(m_tree->m_nodes[m_index].text | XMLTree::SpanRef); }

XMLNode::Children XMLNode::children() const
{
    return Children(Children::iterator(m_tree, m_tree->firstChild(m_index)));
}

XMLNode::Children::iterator& XMLNode::Children::iterator::operator++()
{
    m_index = m_tree->nextSibling(m_index);
    return *this;
}

std::size_t XMLTree::bytesUsed() const
{
    std::size_t n = m_nodes.capacity() * sizeof(Node) + m_strings.capacity() * sizeof(std::string)
        + m_spans.capacity() * sizeof(Span) + m_text.capacity();
    for (const auto& s : m_strings)
        n += s.capacity() > 15 ? s.capacity() : 0;
    return n;
}

std::optional<XMLNode> XMLNode::find(std::string_view name) const
{
    const auto& tree = *m_tree;
    // The open ancestors' next siblings; the tree's depth cap bounds it.
    std::vector<std::uint32_t> pending;
    std::uint32_t at = tree.firstChild(m_index);
    while (at != XMLTree::None || !pending.empty()) {
        if (at == XMLTree::None) {
            at = pending.back();
            pending.pop_back();
            continue;
        }
        if (tree.string(tree.m_nodes[at].name) == name)
            return XMLNode(m_tree, at);
        const auto next = tree.nextSibling(at);
        if (auto first = tree.firstChild(at); first != XMLTree::None) {
            if (next != XMLTree::None)
                pending.push_back(next);
            at = first;
        } else {
            at = next;
        }
    }
    return std::nullopt;
}

namespace {
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view> {}(s); }
};
}

struct XMLTreeParser::State {
    XML_Parser parser = nullptr;
    XMLLimits limits;
    XMLTree tree;
    std::unordered_map<std::string, std::uint32_t, NameHash, std::equal_to<>> interned;
    std::uint32_t textName = 0; // the interned id of "t"

    struct Open {
        std::uint32_t node;
        std::uint32_t lastChild;
        bool isText = false;
        std::string text; // the character data of an open "t", moved to the arena when it closes
    };
    std::vector<Open> open; // open[0] is the root
    core::Error failure;
    bool finished = false;
    std::uint64_t fed = 0; // bytes given to the tokenizer

    // The reference of `s`: interned while the table has room, else stored.
    std::uint32_t intern(std::string_view s)
    {
        if (auto it = interned.find(s); it != interned.end())
            return it->second;
        if (interned.size() >= MaxInterned)
            return store(s) | XMLTree::SpanRef;
        auto id = static_cast<std::uint32_t>(tree.m_strings.size());
        interned.emplace(std::string(s), id);
        tree.m_strings.emplace_back(s);
        return id;
    }

    // `s` appended to the arena; its span index, or 0 (the empty text) when
    // the arena is full, after stopping the parser.
    std::uint32_t store(std::string_view s)
    {
        if (tree.m_text.size() + s.size() > std::numeric_limits<std::uint32_t>::max()
            || tree.m_spans.size() >= XMLTree::SpanRef) {
            stop("more than 4 GiB of text");
            return 0;
        }
        auto index = static_cast<std::uint32_t>(tree.m_spans.size());
        tree.m_spans.push_back({ static_cast<std::uint32_t>(tree.m_text.size()), static_cast<std::uint32_t>(s.size()) });
        tree.m_text += s;
        return index;
    }

    void stop(std::string cause)
    {
        if (failure.ok())
            failure = core::Error(std::move(cause));
        XML_StopParser(parser, XML_FALSE);
    }

    static std::string_view localName(const XML_Char* name)
    {
        std::string_view n(name);
        auto bar = n.rfind('|');
        return bar == std::string_view::npos ? n : n.substr(bar + 1);
    }

    static State& of(void* data) { return *static_cast<State*>(data); }

    static void onStart(void* data, const XML_Char* name, const XML_Char** attrs)
    {
        auto& s = of(data);
        if (!s.failure.ok())
            return;
        if (s.open.size() > static_cast<std::size_t>(s.limits.depth))
            return s.stop("elements nested deeper than " + std::to_string(s.limits.depth) + " levels");
        if (s.tree.m_nodes.size() > s.limits.elements)
            return s.stop("more than " + std::to_string(s.limits.elements) + " elements");
        if (!s.tokenFits())
            return;
        XMLTree::Node node;
        node.name = s.intern(localName(name));
        for (auto a = attrs; a && a[0]; a += 2) {
            if (localName(a[0]) == "val")
                node.val = s.intern(a[1]);
        }
        auto index = static_cast<std::uint32_t>(s.tree.m_nodes.size());
        // Grown no further than the element cap: doubling past it would
        // hold half again the memory the largest tree needs.
        auto& nodes = s.tree.m_nodes;
        if (nodes.size() == nodes.capacity())
            nodes.reserve(std::min(nodes.capacity() * 2, s.limits.elements + 1));
        nodes.push_back(node);
        auto& parent = s.open.back();
        if (parent.lastChild == XMLTree::None)
            nodes[parent.node].next |= XMLTree::HasChildren;
        else
            nodes[parent.lastChild].next |= index;
        parent.lastChild = index;
        s.open.push_back({ index, XMLTree::None, node.name == s.textName, {} });
    }

    static void onEnd(void* data, const XML_Char*)
    {
        auto& s = of(data);
        if (s.open.size() < 2)
            return;
        auto& closing = s.open.back();
        if (!closing.text.empty() && s.failure.ok())
            s.tree.m_nodes[closing.node].text = s.store(closing.text);
        s.open.pop_back();
    }

    static void onText(void* data, const XML_Char* text, int len)
    {
        auto& s = of(data);
        if (s.open.size() < 2 || !s.failure.ok())
            return;
        auto& open = s.open.back();
        if (!open.isText)
            return;
        if (open.text.size() + static_cast<std::size_t>(len) > s.limits.token)
            return s.stop("a text run longer than " + byteCount(s.limits.token));
        open.text.append(text, static_cast<std::size_t>(len));
    }

    static void onComment(void* data, const XML_Char*) { (void)of(data).tokenFits(); }

    // A token the tokenizer got whole in one piece is measured here; one
    // spread over pieces after each piece (feed).
    bool tokenFits()
    {
        if (static_cast<std::size_t>(std::max(XML_GetCurrentByteCount(parser), 0)) <= limits.token)
            return true;
        stop(tokenTooLong(limits.token));
        return false;
    }

    static std::string tokenTooLong(std::size_t cap) { return "one piece of markup longer than " + byteCount(cap); }

    static void onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        of(data).stop("document type declarations are not accepted");
    }

    static void onEntityDecl(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
        const XML_Char*, const XML_Char*, const XML_Char*)
    {
        of(data).stop("entity declarations are not accepted");
    }

    static int onExternalRef(XML_Parser parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
    {
        auto& s = of(XML_GetUserData(parser));
        if (s.failure.ok())
            s.failure = core::Error("external references are not accepted");
        return XML_STATUS_ERROR;
    }

    core::Error tokenizerError() const
    {
        if (!failure.ok())
            return failure;
        auto code = XML_GetErrorCode(parser);
        return core::Error(std::string(XML_ErrorString(code)) + " at line "
            + std::to_string(XML_GetCurrentLineNumber(parser)) + ", column "
            + std::to_string(XML_GetCurrentColumnNumber(parser)));
    }
};

XMLTreeParser::XMLTreeParser(XMLLimits limits, std::size_t sizeHint)
    : m_state(std::make_unique<State>())
{
    auto& s = *m_state;
    s.limits = limits;
    // Node indices leave the top bit free for the children flag.
    s.limits.elements = std::min<std::size_t>(limits.elements, XMLTree::HasChildren - 2);
    // No element is shorter than "<a/>": reserved for that, the array is
    // never copied to grow, and the pages it does not use are never touched
    // (finish gives a large unused end back).
    s.tree.m_nodes.reserve(std::min(sizeHint / 4, limits.elements) + 1);
    s.tree.m_strings.emplace_back();
    s.tree.m_spans.emplace_back();
    s.tree.m_nodes.emplace_back();
    s.interned.emplace(std::string(), 0);
    s.textName = s.intern("t");
    s.open.push_back({ 0, XMLTree::None });
    s.parser = XML_ParserCreateNS(nullptr, '|');
    if (!s.parser) {
        s.failure = core::Error("out of memory");
        return;
    }
    XML_SetUserData(s.parser, &s);
    XML_SetElementHandler(s.parser, &State::onStart, &State::onEnd);
    XML_SetCharacterDataHandler(s.parser, &State::onText);
    XML_SetCommentHandler(s.parser, &State::onComment);
    XML_SetStartDoctypeDeclHandler(s.parser, &State::onDoctype);
    XML_SetEntityDeclHandler(s.parser, &State::onEntityDecl);
    XML_SetExternalEntityRefHandler(s.parser, &State::onExternalRef);
    XML_SetParamEntityParsing(s.parser, XML_PARAM_ENTITY_PARSING_NEVER);
}

XMLTreeParser::~XMLTreeParser()
{
    if (m_state->parser)
        XML_ParserFree(m_state->parser);
}

core::Result<> XMLTreeParser::feed(std::string_view bytes)
{
    auto& s = *m_state;
    if (!s.failure.ok() || s.finished)
        return std::unexpected(s.failure.ok() ? core::Error("input already ended") : s.failure);
    while (!bytes.empty()) {
        // The tokenizer copies what it is given into its own buffer: small
        // pieces keep that buffer small.
        auto n = std::min<std::size_t>(bytes.size(), 1u << 20);
        if (XML_Parse(s.parser, bytes.data(), static_cast<int>(n), XML_FALSE) != XML_STATUS_OK) {
            s.failure = s.tokenizerError();
            return std::unexpected(s.failure);
        }
        s.fed += n;
        bytes.remove_prefix(n);
        // What the tokenizer holds back after a piece is the token it could
        // not finish yet.
        auto at = XML_GetCurrentByteIndex(s.parser);
        if (at >= 0 && s.fed - static_cast<std::uint64_t>(at) > s.limits.token) {
            s.failure = core::Error(State::tokenTooLong(s.limits.token));
            return std::unexpected(s.failure);
        }
    }
    return {};
}

core::Result<XMLTree> XMLTreeParser::finish()
{
    auto& s = *m_state;
    if (!s.failure.ok())
        return std::unexpected(s.failure);
    if (s.finished)
        return core::fail("input already ended");
    s.finished = true;
    if (XML_Parse(s.parser, "", 0, XML_TRUE) != XML_STATUS_OK) {
        s.failure = s.tokenizerError();
        return std::unexpected(s.failure);
    }
    s.interned.clear();
    // Give back what the finished tree does not use when that is much.
    auto shrink = [](auto& v) {
        if (v.capacity() - v.size() > v.size() / 4)
            v.shrink_to_fit();
    };
    shrink(s.tree.m_nodes);
    shrink(s.tree.m_spans);
    shrink(s.tree.m_text);
    return std::move(s.tree);
}

core::Result<XMLTree> parseXMLTree(std::string_view bytes, XMLLimits limits)
{
    XMLTreeParser parser(limits, bytes.size());
    TRY(parser.feed(bytes));
    return parser.finish();
}

} // namespace speechscript
