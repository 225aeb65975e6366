// The event table in the code against the published list of events (data/event_catalogue.tsv,
// transcribed from the catalogue the clients are built against).

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "server/event_catalogue.h"
#include "server/event_registry.h"

namespace tarvento::server {
namespace {

// Returns "*" for plain handlers and for by-method events that accept every method. Any other set
// is listed in the fixed order GET, POST, PUT, PATCH, DELETE, so a set holding Post and Get prints
// Get first whatever the bit values are.
std::string methodsText(const EventDef& e) {
    if (e.kind == HandlerKind::Plain || e.methods == kEveryMethod)
        return "*";
    std::string out;
    for (HttpMethod m : {HttpMethod::Get, HttpMethod::Post, HttpMethod::Put, HttpMethod::Patch,
                         HttpMethod::Delete}) {
        if (!(e.methods & static_cast<MethodSet>(m)))
            continue;
        if (!out.empty())
            out += ",";
        out += httpMethodName(m);
    }
    return out;
}

// The same line format as the published list.
std::string describe(const EventDef& e) {
    // Each parameter is written as name:direction:type, and the parameters are separated by single
    // spaces.
    std::string params;
    for (const ParamDef& p : e.params) {
        if (!params.empty())
            params += " ";
        params += std::string(p.name) + ":" + paramDirectionName(p.direction) + ":" +
                  paramTypeName(p.type);
    }
    // The columns are tab-separated in this order: group, name, data mode, handler kind, methods,
    // parameters.
    return std::string(e.group) + "\t" + std::string(e.name) + "\t" + dataModeName(e.mode) + "\t" +
           (e.kind == HandlerKind::Plain ? "plain" : "bymethod") + "\t" + methodsText(e) + "\t" +
           params;
}

std::vector<std::string> publishedList() {
    // EXPECT is used rather than ASSERT because this helper returns a value. A missing file yields
    // an empty list, and the size check in the caller then fails.
    std::ifstream in(std::string(TARVENTO_SERVER_TEST_DATA) + "/event_catalogue.tsv");
    EXPECT_TRUE(in) << "missing data/event_catalogue.tsv";
    std::vector<std::string> lines;
    // Only empty lines and lines starting with "#" are skipped. Nothing is trimmed, so a line of
    // spaces is kept as an entry.
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            lines.push_back(line);
    return lines;
}

TEST(EventCatalogue, MatchesThePublishedListLineByLine) {
    std::vector<std::string> expected = publishedList();
    auto catalogue = eventCatalogue();
    // The sizes are asserted first so that the indexed loop below never reads past either list.
    // Because the comparison goes entry by entry, reordering the catalogue fails even when the set
    // of entries is unchanged.
    ASSERT_EQ(catalogue.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(describe(catalogue[i]), expected[i]) << "entry " << i;
}

TEST(EventCatalogue, GroupsAreTheFivePublishedOnesAndNamesAreUniqueWithinAGroup) {
    std::set<std::string> groups(eventGroups().begin(), eventGroups().end());
    EXPECT_EQ(groups, (std::set<std::string>{"ServerEventsCusto", "mobile", "dashboards",
                                             "wordpress", "TekSystem"}));
    std::set<std::string> routes;
    for (const EventDef& e : eventCatalogue()) {
        EXPECT_TRUE(groups.count(std::string(e.group))) << e.group;
        // Routes are lower-cased before insertion, so two names that differ only in letter case
        // count as a duplicate, just as the case-insensitive lookup would confuse them.
        std::string route = asciiLowerCopy(std::string(e.group) + "/" + std::string(e.name));
        EXPECT_TRUE(routes.insert(route).second) << "duplicate route " << route;
    }
}

TEST(EventCatalogue, LookupIgnoresLetterCaseAndKeepsGroupsApart) {
    struct Case {
        const char* group;
        const char* event;
        const char* foundGroup;  // nullptr: no such event
    };
    const Case cases[] = {
        {"TEKSYSTEM", "REQUEST", "TekSystem"},
        {"mobile", "request", "mobile"},
        {"servereventscusto", "datetime", "ServerEventsCusto"},
        {"Wordpress", "liberabdcliente", "wordpress"},
        {"mobile", "DateTime", nullptr},  // an event of another group
        {"mobile", "request ", nullptr},
        {"", "", nullptr},
    };
    for (const Case& c : cases) {
        // The lookup ignores letter case but not spaces, so "request " with a trailing space is
        // not found. An event also cannot be reached under another group.
        const EventDef* e = findEvent(c.group, c.event);
        if (!c.foundGroup) {
            EXPECT_EQ(e, nullptr) << c.group << "/" << c.event;
        } else {
            ASSERT_NE(e, nullptr) << c.group << "/" << c.event;
            EXPECT_EQ(e->group, c.foundGroup);
            // The stored name keeps its catalogue spelling, so it is compared with the requested
            // one ignoring case.
            EXPECT_TRUE(iequals(e->name, c.event));
        }
    }
}

TEST(EventRegistry, RefusesUnknownEventsWrongKindsAndSecondHandlers) {
    EventRegistry registry;
    PlainHandler plain = [](RequestContext&, Params&, std::string&) {};
    ByMethodHandler byMethod = [](RequestContext&, Params&, std::string&, MethodCall&) {};

    // An unknown event and a handler of the other kind than the catalogue declares are both
    // rejected with logic_error.
    EXPECT_THROW(registry.add("mobile", "naoExiste", plain), std::logic_error);
    EXPECT_THROW(registry.add("mobile", "getCliente", plain), std::logic_error);  // by-method
    EXPECT_THROW(registry.add("mobile", "calcPrecoVenda", byMethod), std::logic_error);  // plain

    // A registration in capitals names the same catalogue entry, so the lower-case registration
    // that follows is a second handler and throws.
    registry.add("MOBILE", "CALCPRECOVENDA", plain);
    EXPECT_THROW(registry.add("mobile", "calcPrecoVenda", plain), std::logic_error);
    EXPECT_NE(registry.find(*findEvent("mobile", "calcPrecoVenda")), nullptr);
    // A catalogued event that has no handler registered yields nullptr from find.
    EXPECT_EQ(registry.find(*findEvent("mobile", "getCliente")), nullptr);
}

}  // namespace
}  // namespace tarvento::server
