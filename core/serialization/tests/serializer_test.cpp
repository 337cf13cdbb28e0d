/*
 * Writes object graphs to a string with a serializer, reads them back with a deserializer and
 * compares values, identity, object numbers and hooks. The graph suite runs in both encodings; the
 * fixture tests cover headers, failures while writing, deferred actions and streams damaged by
 * hand. A reader has to be opened with the id the stream was written under, read the items in
 * written order and call finish(), which checks the end marker and then runs after_load and the
 * deferred actions. The after_load log is shared by the whole program, so each test relies on
 * SetUp having cleared it.
 */
#include "core/serialization/serializer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/function/function_base.hpp>

#include "core/garbage_collector.hpp"
#include "core/serialization/tests/serialization_test_support.hpp"
#include "util/tests/log_capture.hpp"

namespace fenmoor::serialization_test {
namespace {

// The body runs between the constructor, which is given the id, and finish(), which closes the
// stream; the result is complete only after finish(). The default id "graph" is the one the
// readers below ask for, so a test that passes another id must read with that one too.
std::string write_stream(int mode, const std::function<void(serializer&)>& body,
                         const std::string& id = "graph") {
  std::string out;
  serializer s(out, id, mode);
  body(s);
  s.finish();
  return out;
}

// Holds a serializable member that it reads with the member's own reading constructor. The member
// is no object of the stream: it must not take the number reserved for the holder.
class holder : public serializable {
public:
  holder() = default;
  // The member is built in the initializer list, so its fields are consumed before "again" is
  // looked for, the same order in which serialize writes them. Swapping the order on one side only
  // would make the reader meet the wrong field name.
  explicit holder(deserializer& in) : serializable(in), inner(in) { in.field(n().again, self); }
  void serialize(serializer& out) const override {
    // Calls serialize directly instead of write_object, so the member's field lands among the
    // holder's own, with no class id or number of its own.
    inner.serialize(out);
    out.field(n().again, self);
  }
  // The inner lever holds just a string, so self is the one reference to report.
  void visit_references(reference_visitor visit) override { visit(self); }
  lever inner;
  gc_ptr<serializable> self;
};
// Registers the class under the id that goes into the stream. The id must be unique to the class,
// and the object must exist before a stream naming it is read, which its place at namespace scope
// ensures.
const serializable_class_for<holder> holder_class("test::holder");

// A node that declares no after_load of its own: node's still runs for it.
class inheriting_node : public node {
public:
  inheriting_node() = default;
  // Passes the stream on to node, which reads all the fields; this class adds none.
  explicit inheriting_node(deserializer& in) : node(in) {}
};
const serializable_class_for<inheriting_node> inheriting_node_class("test::inheriting_node");

gc_ptr<node> make_node(int value) {
  gc_ptr<node> p = gc_new<node>();
  p->value = value;
  return p;
}

// Every graph test runs in both encodings.
class graph : public serialization_fixture, public ::testing::WithParamInterface<int> {
protected:
  int mode() const { return GetParam(); }
  std::string write(const std::function<void(serializer&)>& body) { return write_stream(mode(), body); }
};

// The last argument turns the mode into a readable suffix, so a failure shows up as, for example,
// encodings/graph.SelfReferenceRoundTrips/zopx.
INSTANTIATE_TEST_SUITE_P(encodings, graph,
                         ::testing::Values(serializer::binary_mode, serializer::text_mode),
                         [](const auto& info) { return info.param == serializer::binary_mode ? "zopx" : "text"; });

// The reference to the node is met while the node itself is still being written or read. It can
// resolve only if the number 0 is tied to the object before its fields are handled.
TEST_P(graph, SelfReferenceRoundTrips) {
  gc_ptr<node> a = make_node(1);
  a->next = a;
  std::string data = write([&](serializer& s) { s.write_object(a); });
  // Breaks the self-reference of the source. The node itself stays alive through a, so the later
  // check that b is a different object compares two live addresses.
  a->next = nullptr;

  deserializer in(data, qstring("graph"), "self");
  gc_ptr<node> b = in.read_object_as<node>();
  in.finish();
  ASSERT_TRUE(b);
  EXPECT_NE(b, a);
  EXPECT_EQ(b->value, 1);
  EXPECT_EQ(b->next, b);
  EXPECT_EQ(in.read_object_count(), 1u);
  b->next = nullptr;
}

TEST_P(graph, CycleOfThreeAndSharedObjectsKeepTheirIdentity) {
  gc_ptr<node> a = make_node(1), b = make_node(2), c = make_node(3);
  a->next = b;
  b->next = c;
  c->next = a;
  a->other = c;  // c is reached twice
  // Fields go out in the order value, next, other, so a becomes object 0, b object 1 and c object
  // 2. Everything after that is a reference: c's next to 0, a's other to 2 and the field "again"
  // to 1, hence three objects for six links.
  std::string data = write([&](serializer& s) {
    s.field(n().obj, a);
    s.field(n().again, b);
    EXPECT_EQ(s.written_object_count(), 3u);
  });
  c->next = nullptr;

  deserializer in(data, qstring("graph"), "cycle");
  gc_ptr<node> ra, rb;
  in.field(n().obj, ra);
  in.field(n().again, rb);
  in.finish();
  EXPECT_EQ(in.read_object_count(), 3u);
  ASSERT_TRUE(ra && rb);
  EXPECT_EQ(ra->next, rb);
  ASSERT_TRUE(rb->next);
  gc_ptr<node> rc = rb->next;
  EXPECT_EQ(rc->next, ra);
  EXPECT_EQ(ra->other, rc);
  EXPECT_EQ((std::vector<int>{ra->value, rb->value, rc->value}), (std::vector<int>{1, 2, 3}));
  rc->next = nullptr;
}

// The holder is object 0 and self refers to 0. If reading the inner lever used up that number,
// self would not come back as the holder and the count would not be 1.
TEST_P(graph, MemberReadWithItsOwnReadingConstructorTakesNoNumber) {
  gc_ptr<holder> h = gc_new<holder>();
  h->inner.name = qstring("inside");
  h->self = h;
  std::string data = write([&](serializer& s) { s.write_object(h); });
  h->self = nullptr;
  deserializer in(data, qstring("graph"), "holder");
  gc_ptr<holder> r = in.read_object_as<holder>();
  in.finish();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->inner.name, qstring("inside"));
  EXPECT_EQ(r->self, r);
  EXPECT_EQ(in.read_object_count(), 1u);
  r->self = nullptr;
}

TEST_P(graph, NamedObjectsTravelByName) {
  gc_ptr<node> global = make_node(99);
  gc_ptr<node> local = make_node(1);
  local->next = global;
  local->other = global;
  std::string data = write([&](serializer& s) {
    // The table must be filled before the first write of the object, since the choice between a
    // name and a number is made when the object is met.
    s.names_by_object.emplace(global, "the_global");
    s.write_object(global);
    s.write_object(local);
    EXPECT_EQ(s.written_object_count(), 1u);  // the named object gets no number
  });
  if (mode() == serializer::binary_mode) {
    EXPECT_NE(data.find(bytes({0xCA}) + "the_global"), std::string::npos);  // kind-2 string
  } else {
    EXPECT_NE(data.find("  \"the_global\",\n"), std::string::npos);
    // The local node is written second and still gets number 0, because the named one before it
    // took none.
    EXPECT_NE(data.find("&0 \"test::node\"("), std::string::npos);
  }

  // The reader binds the name to whatever its table holds under it: the same object, as when
  // both sides export the same script environment, or the current object of that name.
  deserializer in(data, qstring("graph"), "named");
  // Has to be in place before reading starts: names are looked up as they are met, both for the
  // top-level item and for the two fields of the local node.
  in.named_objects_by_name.emplace("the_global", global);
  gc_ptr<node> g = in.read_object_as<node>();
  gc_ptr<node> l = in.read_object_as<node>();
  in.finish();
  EXPECT_EQ(g, global);
  ASSERT_TRUE(l);
  EXPECT_NE(l, local);
  EXPECT_EQ(l->next, global);
  EXPECT_EQ(l->other, global);
  EXPECT_EQ(in.read_object_count(), 1u);

  // Reads only the first item, so finish() is left out; it would fail on the rest of the stream.
  deserializer rebound(data, qstring("graph"), "named");
  gc_ptr<node> replacement = make_node(7);
  rebound.named_objects_by_name.emplace("the_global", replacement);
  EXPECT_EQ(rebound.read_object(), replacement);

  // A name the reader does not know reads as null.
  deserializer unknown(data, qstring("graph"), "named");
  // An unknown name gives null instead of an exception, so callers of read_object must be ready
  // for an empty result even in a well-formed stream.
  EXPECT_FALSE(unknown.read_object());
}

// optional_field looks only at the item that comes next and does not search ahead. On a mismatch
// it returns false and leaves both the target and the position alone. Here the stream holds next =
// 2, then value = 3: asking for value fails, asking for next gives 2, and asking for value again
// now gives 3.
TEST_P(graph, OptionalFieldsAreReadOnlyWhenNextInLine) {
  gc_ptr<labelled> plain = gc_new<labelled>();
  gc_ptr<labelled> named = gc_new<labelled>();
  named->label = qstring("tag");
  std::string data = write([&](serializer& s) {
    s.write_object(plain);
    s.write_object(named);
    s.field(n().next, 2);
    s.field(n().value, 3);
  });
  deserializer in(data, qstring("graph"), "optional");
  EXPECT_EQ(in.read_object_as<labelled>()->label, qstring("default"));
  EXPECT_EQ(in.read_object_as<labelled>()->label, qstring("tag"));
  int value = -1;
  EXPECT_FALSE(in.optional_field(n().value, value));  // present, but after "next"
  EXPECT_EQ(value, -1);
  int next = 0;
  EXPECT_TRUE(in.optional_field(n().next, next));
  EXPECT_EQ(next, 2);
  EXPECT_TRUE(in.optional_field(n().value, value));
  EXPECT_EQ(value, 3);
  EXPECT_FALSE(in.optional_field(n().value, value));  // at the end
  in.finish();
}

// Skipping cannot simply drop an object, because a later item may refer to it by number. The node
// in "extra" is skipped, yet it must still be built as object 0 so that "obj" can refer to it.
TEST_P(graph, SkippedValuesStillBuildAndNumberTheirObjects) {
  gc_ptr<node> hidden = make_node(5);
  std::string data = write([&](serializer& s) {
    s.field(n().extra, hidden);  // object 0, skipped by the reader
    s.field(n().items, 0);
    // Puts a string, a floating-point number, a bool, a null and a nested array with a field in it
    // into one array, so a single skip has to go through all these kinds and match the inner end
    // with the inner begin.
    s.encoder().begin_array();
    s.write(qstring("s"));
    s.write(1.5);
    s.write(true);
    s.encoder().write_null();
    s.encoder().begin_array();
    s.write_field_name(n().label);
    s.write(-7);
    s.encoder().end_array();
    s.encoder().end_array();
    s.field(n().obj, hidden);  // a reference to object 0
  });
  deserializer in(data, qstring("graph"), "skip");
  in.skip_optional_field(n().value);  // not next: nothing happens
  in.skip_optional_field(n().extra);
  EXPECT_EQ(in.read_object_count(), 1u);
  // A field name and its value count as one item here, so one call takes both; the next call then
  // stands at the array.
  in.skip_value();  // the field name "items", then 0
  in.skip_value();  // the array
  gc_ptr<node> obj;
  in.field(n().obj, obj);
  in.finish();
  ASSERT_TRUE(obj);
  EXPECT_EQ(obj->value, 5);
}

TEST_P(graph, AfterLoadRunsOnceForEachObjectInNumberOrderAfterTheEnd) {
  // Numbers follow the order objects begin: 10 (0), 20 (1), 30 (2), 40 (3).
  gc_ptr<node> root = make_node(10), left = make_node(20), deep = make_node(30), right = make_node(40);
  // next is written before other, so the chain root, left, deep is numbered to its end before
  // right, which gets 3 although it hangs directly on the root.
  root->next = left;
  left->next = deep;
  deep->other = root;
  root->other = right;
  std::string data = write([&](serializer& s) { s.write_object(root); });
  deep->other = nullptr;

  deserializer in(data, qstring("graph"), "after_load");
  gc_ptr<node> r = in.read_object_as<node>();
  EXPECT_TRUE(after_load_log().empty());
  std::vector<int> seen_by_deferred;
  // Deferred actions run after the after_load calls, so the copy taken here holds all four
  // numbers. The lambda refers to a local variable, so finish() must run while that variable is in
  // scope.
  in.add_deferred_action([&] { seen_by_deferred = after_load_log(); });
  in.finish();
  EXPECT_EQ(after_load_log(), (std::vector<int>{10, 20, 30, 40}));
  EXPECT_EQ(seen_by_deferred, (std::vector<int>{10, 20, 30, 40}));
  EXPECT_EQ(r->after_load_calls, 1);
  // Cuts the link from the third node back to the root, which closes a cycle in the loaded graph.
  r->next->next->other = nullptr;
}

// The reader passes by objects whose class keeps the empty after_load (levers here), but not those
// that inherit an override, nor an object read while a passed-by one was being read.
TEST_P(graph, AfterLoadSkipsOnlyClassesWithoutOne) {
  // Object numbers come out as root 0, middle 1, last 2, lever b 3 and lever a 4. Five objects are
  // read, but only the three nodes leave an entry in the log; middle does so through the
  // after_load it inherits from node.
  gc_ptr<node> root = make_node(10), last = make_node(30);
  gc_ptr<inheriting_node> middle = gc_new<inheriting_node>();
  middle->value = 20;
  gc_ptr<lever> a = gc_new<lever>(), b = gc_new<lever>();
  root->other = a;
  root->next = middle;
  middle->other = b;
  middle->next = last;
  std::string data = write([&](serializer& s) { s.write_object(root); });

  deserializer in(data, qstring("graph"), "after_load");
  gc_ptr<node> r = in.read_object_as<node>();
  in.finish();
  EXPECT_EQ(in.read_object_count(), 5u);
  EXPECT_EQ(after_load_log(), (std::vector<int>{10, 20, 30}));
  EXPECT_EQ(r->next->after_load_calls, 1);
}

TEST_P(graph, IntegerFieldsAreRangeChecked) {
  std::string data = write([&](serializer& s) {
    s.write(std::numeric_limits<int>::min());
    s.write(std::numeric_limits<int>::max());
    // One above the largest int: 2147483648 against 2147483647. The last number written,
    // 4294967296, is likewise one above the largest unsigned.
    s.write(std::int64_t{1} << 31);
    s.write(std::numeric_limits<unsigned>::max());
    s.write(std::uint64_t{1} << 32);
    s.write(std::string("text"));
  });
  deserializer in(data, qstring("graph"), "ints");
  int i = 0;
  unsigned u = 0;
  in.read(i);
  EXPECT_EQ(i, std::numeric_limits<int>::min());
  in.read(i);
  EXPECT_EQ(i, std::numeric_limits<int>::max());
  EXPECT_EQ(parse_failure([&] { in.read(i); }), "Signed integer out of range for type");
  EXPECT_EQ(i, std::numeric_limits<int>::max());  // not stored

  deserializer in2(data, qstring("graph"), "ints");
  // The first three numbers are passed over as 64-bit values, because the third would not fit an
  // int and would throw before the unsigned checks are reached.
  std::int64_t skip;
  in2.read(skip);
  in2.read(skip);
  in2.read(skip);
  in2.read(u);
  EXPECT_EQ(u, std::numeric_limits<unsigned>::max());
  EXPECT_EQ(parse_failure([&] { in2.read(u); }), "Unsigned integer out of range for type");
}

TEST_P(graph, DeepButLegalNestingReadsBack) {
  // One level short of the limit: a chain of objects nested inline, each the next of the one before.
  const int depth = serialization_detail::decoder::max_nesting_depth - 1;
  gc_ptr<node> head = make_node(0);
  // A plain pointer is enough to walk the chain, since head keeps each node alive through the next
  // of the one before it. After the loop, tail is the last of the depth nodes.
  node* tail = head.get();
  for (int i = 1; i < depth; ++i) {
    tail->next = make_node(i);
    tail = tail->next.get();
  }
  std::string data = write([&](serializer& s) { s.write_object(head); });
  deserializer in(data, qstring("graph"), "deep");
  gc_ptr<node> r = in.read_object_as<node>();
  in.finish();
  EXPECT_EQ(in.read_object_count(), static_cast<std::size_t>(depth));
  // One more level is refused.
  tail->next = make_node(depth);
  // Now max_nesting_depth objects lie inside each other. The writer accepts them; the limit is
  // enforced by the reader, so a stream can be written that cannot be read back.
  std::string deeper = write([&](serializer& s) { s.write_object(head); });
  deserializer in2(deeper, qstring("graph"), "deeper");
  EXPECT_EQ(parse_failure([&] { in2.read_object(); }), "Nesting too deep.");
}

TEST_P(graph, ReadingALargeGraphRunsNoCollectionWhileTheObjectsAreMade) {
  // Three collections' worth of objects, each referring to the one before: every object read
  // stays reachable from the reader, so a collection in between could free none of them.
  const int count = 3 * garbage_collector::registrations_per_collection;
  std::vector<gc_ptr<node>> written;
  for (int i = 0; i < count; ++i) {
    written.push_back(make_node(i));
    // Refers back to a node that is already written, so each next becomes a plain reference and
    // the objects lie side by side. Linking forward would nest them all inside the first and run
    // into the depth limit.
    if (i > 0) written.back()->next = written[static_cast<std::size_t>(i - 1)];
  }
  std::string data = write([&](serializer& s) {
    s.encoder().begin_array();
    for (const gc_ptr<node>& p : written) s.write_object(p);
    s.encoder().end_array();
  });
  written.clear();

  // Installed after the source nodes were made and released, so collections caused by making them
  // are not in this log.
  testing::recording_logger log;
  deserializer in(data, qstring("graph"), "large");
  // The array is walked by hand through the decoder, while the objects in it still go through the
  // deserializer, which numbers them and resolves their references.
  in.decoder().begin_array();
  std::vector<gc_ptr<node>> read;
  while (!in.decoder().next_is_end()) read.push_back(in.read_object_as<node>());
  in.decoder().end_array();
  in.finish();
  for (const std::string& text : testing::message_texts(log))
    EXPECT_EQ(text.rfind("Collecting garbage", 0), std::string::npos) << text;
  ASSERT_EQ(read.size(), static_cast<std::size_t>(count));
  EXPECT_EQ(read.back()->value, count - 1);
  EXPECT_EQ(read.back()->next, read[read.size() - 2]);
  // The request that fell due comes with the next registration.
  gc_ptr<node> after = make_node(-1);
  // Three collections' worth of registrations were held back during the read, but they add up to a
  // single request. The expression below adds 1 for each message that starts with the given text.
  int collections = 0;
  for (const std::string& text : testing::message_texts(log)) collections += text.rfind("Collecting garbage", 0) == 0;
  EXPECT_EQ(collections, 1);
}

// The id is checked in the constructor, before any item is read. Passing an empty id accepts any
// stream and makes stream_id() report the one found; with a matching id given, stream_id() stays
// empty.
TEST_F(serialization_fixture, HeaderIdIsChecked) {
  std::string data = write_stream(serializer::binary_mode, [](serializer&) {}, "savegame");
  EXPECT_EQ(parse_failure([&] { deserializer(data, qstring("state_snapshot"), "f"); }),
            "serialization id mismatch");
  deserializer any(data, qstring(), "f");
  EXPECT_EQ(any.stream_id(), qstring("savegame"));
  EXPECT_EQ(any.version(), 142);
  deserializer exact(data, qstring("savegame"), "f");
  EXPECT_EQ(exact.stream_id(), qstring());
  exact.finish();
}

TEST_F(serialization_fixture, WritingAnUnregisteredObjectFails) {
  gc_ptr<unregistered> u = gc_new<unregistered>();
  std::string out;
  serializer s(out, "graph", serializer::binary_mode);
  // Caught by hand because the text sits in the exception's attached error information, not in
  // something EXPECT_THROW could compare.
  try {
    s.write_object(u);
    FAIL();
  } catch (const serialization_error& e) {
    EXPECT_EQ(description_of(e), "Attempt to serialize non-serializable object, class "
                                 "'fenmoor::serialization_test::unregistered'");
  }
}

// The object writes one field and then throws. The serializer must log the class, close the object
// it had opened and let the exception through, so that finish() afterwards still yields balanced
// brackets.
TEST_F(serialization_fixture, AnExceptionWhileWritingIsLoggedAndPropagates) {
  gc_ptr<failing> f = gc_new<failing>();
  testing::recording_logger log;
  std::string out;
  serializer s(out, "graph", serializer::text_mode);
  EXPECT_THROW(s.write_object(f), std::runtime_error);
  bool logged = false;
  // One line must have the level, the message and the class name together; finding them spread
  // over several lines does not count.
  for (const auto& [level, line] : log.snapshot())
    logged |= level == 4 && line.find("Error occurred while serializing object ") != std::string::npos &&
              line.find("failing") != std::string::npos;
  EXPECT_TRUE(logged);
  s.finish();
  // The object was closed, so the stream still nests correctly.
  EXPECT_NE(out.find("  &0 \"test::failing\"(\n    :value 1,\n  ),\n],\n"), std::string::npos);
}

TEST_F(serialization_fixture, DeferredActionsRunInOrderAndAnEmptyOneThrows) {
  std::string data = write_stream(serializer::binary_mode, [](serializer&) {});
  deserializer in(data, qstring("graph"), "deferred");
  std::string order;
  in.add_deferred_action([&] {
    order += 'a';
    // Added while the actions are already running, so it goes to the back of the queue: b was
    // queued earlier and runs first, which gives abc. The list may therefore grow while finish()
    // works through it.
    in.add_deferred_action([&] { order += 'c'; });
  });
  in.add_deferred_action([&] { order += 'b'; });
  in.finish();
  EXPECT_EQ(order, "abc");

  deserializer in2(data, qstring("graph"), "deferred");
  // Adding an empty function is accepted; the failure comes only when finish() tries to call it.
  in2.add_deferred_action(std::function<void()>());
  try {
    in2.finish();
    FAIL();
  } catch (const boost::bad_function_call& e) {
    EXPECT_STREQ(e.what(), "call to empty boost::function");
  }
}

// Damaged streams: every failure is a clean exception with the stream's message.
TEST_F(serialization_fixture, DamagedStreamsFailWithTheirMessages) {
  gc_ptr<node> a = make_node(1);
  a->next = make_node(2);
  const std::string good = write_stream(serializer::binary_mode, [&](serializer& s) { s.field(n().obj, a); });
  const std::string good_text = write_stream(serializer::text_mode, [&](serializer& s) { s.field(n().obj, a); });

  // finish() is part of the check: a missing or wrong end marker comes to light only there, after
  // the field itself has been read without trouble.
  auto read_graph = [](const std::string& data) {
    deserializer in(data, qstring("graph"), "damaged");
    gc_ptr<node> obj;
    in.field(n().obj, obj);
    in.finish();
  };
  ASSERT_NO_THROW(read_graph(good));
  ASSERT_NO_THROW(read_graph(good_text));

  // Changes the first match only and works on a copy. The binary replacements have the same length
  // as the text they replace (graph and grape, node and nope), so the length stored before the
  // string still fits and only the intended fault remains.
  auto replaced = [](std::string s, const std::string& from, const std::string& to) {
    std::size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return s.replace(at, from.size(), to);
  };
  struct damaged_case {
    const char* what;
    std::string data;
    const char* message;
  };
  std::string wrong_signature = good;
  wrong_signature[3] = 'y';
  // The cuts are chosen by position. Sixteen bytes hold the 13 bytes up to F3, the length byte and
  // "gr" of "graph", so the stream ends inside the id. Dropping one byte removes the end marker,
  // and dropping four characters of text removes the closing bracket. Changing &1 to &7 gives the
  // second node a number out of sequence.
  for (const auto& c : std::initializer_list<damaged_case>{
           {"wrong signature", wrong_signature, "Failed to find zopx signature"},
           {"empty input", "", "Attempt to read past end of stream."},
           {"leading space before the text form", " " + good_text, "Failed to find zopx signature"},
           {"bad id", replaced(good, "graph", "grape"), "serialization id mismatch"},
           {"bad id, text", replaced(good_text, "'graph'", "'grape'"), "serialization id mismatch"},
           {"invalid class id", replaced(good, "test::node", "test::nope"), "invalid class id"},
           {"invalid class id, text", replaced(good_text, "\"test::node\"", "\"test::nope\""), "invalid class id"},
           {"invalid object number", replaced(good_text, "&1", "&7"), "Invalid object number"},
           {"truncated", good.substr(0, good.size() - 1), "Attempt to read past end of stream."},
           {"trailing item instead of the end", good.substr(0, good.size() - 1) + bytes({0x05}), "Not an end marker."},
           {"truncated in a string", good.substr(0, 16), "Attempt to read past end of stream."},
           {"truncated text", good_text.substr(0, good_text.size() - 4), "expected symbol ']'"},
           {"field name", replaced(good, "obj", "obi"), "unexpected field name:obj"},
           {"plain string in double quotes", replaced(good_text, "'graph'", "\"graph\""),
            "expected single quote string"},
       }) {
    // A fresh logger for each case, so the last line looked at below belongs to this stream.
    testing::recording_logger log;
    EXPECT_EQ(parse_failure([&] { read_graph(c.data); }), c.message) << c.what;
    if (std::string(c.message) == "invalid class id") {
      const auto lines = log.snapshot();
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.back().first, 4);
      EXPECT_NE(lines.back().second.find("Invalid class id: 'test::nope'"), std::string::npos);
    }
  }

  // Every truncation of a valid stream fails cleanly.
  for (std::size_t cut = 0; cut < good.size(); ++cut)
    EXPECT_THROW(read_graph(good.substr(0, cut)), parse_error) << cut;
  // Begins at 1, as the empty input is already covered by the binary loop, and keeps at most size
  // - 4 characters, so the closing bracket is missing in each cut. Later cuts could lose only the
  // comma or newline behind it.
  for (std::size_t cut = 1; cut + 3 < good_text.size(); ++cut)
    EXPECT_THROW(read_graph(good_text.substr(0, cut)), parse_error) << cut;
}

// A wrong class is a parse_error and leaves the slot null, whereas a reference to a number that no
// object has is a std::out_of_range. Code that catches only parse_error does not see the second
// kind.
TEST_F(serialization_fixture, ReferencesAndTypesAreChecked) {
  gc_ptr<lever> l = gc_new<lever>();
  const std::string wrong_class = write_stream(serializer::binary_mode, [&](serializer& s) { s.write_object(l); });
  deserializer in(wrong_class, qstring("graph"), "typed");
  gc_ptr<node> slot;
  EXPECT_EQ(parse_failure([&] { in.read(slot); }),
            "Object of class 'fenmoor::serialization_test::lever' where "
            "'fenmoor::serialization_test::node' was expected");
  EXPECT_FALSE(slot);

  for (int mode : {serializer::binary_mode, serializer::text_mode}) {
    // No object is written before it, so the number 3 refers to nothing.
    const std::string bad_reference = write_stream(mode, [&](serializer& s) { s.encoder().write_reference(3); });
    deserializer r(bad_reference, qstring("graph"), "reference");
    EXPECT_THROW(r.read_object(), std::out_of_range);
  }
  // Negative and oversized numbers from a hand-edited text are out of range as well.
  for (const char* text : {"[ 'graph', 142, *-1, ],", "[ 'graph', 142, *99999999999, ],"}) {
    deserializer r(text, qstring("graph"), "reference");
    EXPECT_THROW(r.read_object(), std::out_of_range) << text;
  }
}

TEST_F(serialization_fixture, SkipValueFailsInsteadOfStandingStill) {
  // Each text puts something that starts no value where one is due: a closing bracket after a
  // field name, or a stray symbol. Skipping must throw there, because a loop that waits for the
  // end of the value would not move on.
  for (const char* text : {"[ 'graph', 142, :a ), ],", "[ 'graph', 142, [ :a ], ],", "[ 'graph', 142, ; ],"}) {
    deserializer in(text, qstring("graph"), "skip");
    EXPECT_EQ(parse_failure([&] { in.skip_value(); }), "Unable to skip value: unrecognised item") << text;
  }
  // Put together from raw bytes: the header for the id "graph", whose length byte is 0xA0 + 5 =
  // 0xA5, followed by the items to be skipped.
  std::string binary = zopx_header("graph") + bytes({0xF3, 0xE9, 0xFF, 0xFF});
  deserializer in(binary, qstring("graph"), "skip");
  EXPECT_EQ(parse_failure([&] { in.skip_value(); }), "Unable to skip value: unrecognised item");
}

}  // namespace
}  // namespace fenmoor::serialization_test
