/*
 * Checks what the error classes carry and how log_current_exception words them. The reporter tests
 * throw an exception, report it from inside a handler and compare the one line that a recording
 * logger caught, its time stamp masked; some also look at the text on cerr. The class tests read
 * what() and the attached Boost values directly, without the log. The expected lines contain
 * Boost's own wording and printed type names, so they depend on both.
 */
#include "util/error.hpp"

#include <exception>
#include <stdexcept>
#include <string>
#include <type_traits>

#include <boost/exception/get_error_info.hpp>
#include <boost/exception/info.hpp>
#include <boost/exception_ptr.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "util/tests/log_capture.hpp"

namespace fenmoor {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::cerr_capture;
using testing::mask_time;
using testing::recording_logger;

// The hierarchy decides which handlers take what: one for error takes data, parse and missing-file
// errors but lets a quit request pass, which only a handler for exception or a wider base takes.
static_assert(std::is_base_of_v<boost::exception, exception>);
static_assert(std::is_base_of_v<std::exception, exception>);
static_assert(std::is_base_of_v<exception, error>);
static_assert(std::is_base_of_v<error, data_error>);
static_assert(std::is_base_of_v<data_error, parse_error>);
static_assert(std::is_base_of_v<error, file_not_found>);
static_assert(std::is_base_of_v<exception, quit_exception>);
static_assert(!std::is_base_of_v<error, quit_exception>);

// Captures cerr and the log. Googletest builds a new fixture for each test, so every test starts
// with an empty sink.
class reporter_test : public ::testing::Test {
protected:
  // Reports `thrower`'s exception and returns the reporter's result.
  template <class F>
  bool report(F thrower) {
    // The reporter works on the exception being handled, so it has to be called inside the catch
    // block. What it throws itself leaves this method, which the test with a failing logger relies
    // on.
    try {
      thrower();
    } catch (...) {
      return log_current_exception();
    }
    // Reached only when thrower returned normally.
    ADD_FAILURE() << "nothing was thrown";
    return true;
  }

  // The one line logged, time stamp masked; fails unless exactly one level-4 line was logged.
  std::string only_error_line() {
    // A fatal ASSERT works only in functions that return void, so the count is merely expected
    // here, and the test for an empty log below keeps the access to the first line valid.
    EXPECT_EQ(sink.snapshot().size(), 1u);
    if (sink.snapshot().empty()) {
      return {};
    }
    EXPECT_EQ(sink.snapshot()[0].first, log_level::err);
    return mask_time(sink.snapshot()[0].second);
  }

  cerr_capture cerr;
  recording_logger sink;
};

// The throw must stay on the line right after the one that sets throw_line, which counts on
// __LINE__ + 1. Nothing may be put between the two, not even a comment, or the expected location
// is off by one.
TEST_F(reporter_test, error_with_location_reports_location_type_what_and_description) {
  // Kept out of the EXPECT macro, which would move __LINE__ to the macro's first line.
  const int throw_line = __LINE__ + 1;
  auto thrower = [] { FENMOOR_THROW(error("Value out of range.")); };
  EXPECT_TRUE(report(thrower));
  const std::string text = only_error_line();
  EXPECT_THAT(text, StartsWith("[T err] " + std::string(__FILE__) + "(" +
                               std::to_string(throw_line) + "): Throw in function "));
  // The macro throws a Boost wrapper around the error, and the wrapper's name is what the log
  // shows as the dynamic type.
  EXPECT_THAT(text, HasSubstr("\nDynamic exception type: boost::wrapexcept<fenmoor::error>\n"
                              "std::exception::what: std::exception\n"
                              "[fenmoor::error_description_info_tag*] = Value out of range.\n"));
  // The copy on cerr is the logged line, final line feed included, between a terminal colour
  // sequence and its reset.
  EXPECT_EQ(mask_time(cerr.text()), "\33[31;1;40m" + text + "\33[0m");
}

// The values are listed by type, not in the order they were attached. The expected order is that
// of mangled names, in which a name's length comes before its letters: line_info_tag (13),
// column_info_tag (15), file_name_info_tag (18), stream_pos_info_tag (19),
// error_description_info_tag (26). A renamed tag can therefore move in the list.
TEST_F(reporter_test, tagged_values_are_listed_in_type_name_order) {
  EXPECT_TRUE(report([] { FENMOOR_THROW(parse_error("level.txt", 3, 17, "Unexpected token")); }));
  EXPECT_THAT(only_error_line(),
              HasSubstr("std::exception::what: std::exception\n"
                        "[fenmoor::line_info_tag*] = 3\n"
                        "[fenmoor::column_info_tag*] = 17\n"
                        "[fenmoor::file_name_info_tag*] = level.txt\n"
                        "[fenmoor::error_description_info_tag*] = Unexpected token\n"));

  // Without this, only_error_line would find two lines and look at the older one. The second error
  // attaches its values in a different order, which must not show in the output.
  sink.clear();
  EXPECT_TRUE(report([] {
    FENMOOR_THROW(data_error("Read past end of stream.")
                  << stream_pos_info(12) << file_name_info("a.bin") << column_info(2)
                  << line_info(1));
  }));
  EXPECT_THAT(only_error_line(),
              HasSubstr("[fenmoor::line_info_tag*] = 1\n"
                        "[fenmoor::column_info_tag*] = 2\n"
                        "[fenmoor::file_name_info_tag*] = a.bin\n"
                        "[fenmoor::stream_pos_info_tag*] = 12\n"
                        "[fenmoor::error_description_info_tag*] = Read past end of stream.\n"));
}

// Covers the bare exception and the one wrapped by the macro, since both must be recognised as a
// quit request. The answer false sets it apart from the reported exceptions, which answer true.
TEST_F(reporter_test, quit_request_logs_nothing_and_answers_false) {
  EXPECT_FALSE(report([] { throw quit_exception(); }));
  EXPECT_FALSE(report([] { FENMOOR_THROW(quit_exception()); }));
  EXPECT_TRUE(sink.snapshot().empty());
  EXPECT_EQ(cerr.text(), "");
}

// Derives from exception but not from error, to show that the reporter prints full diagnostics for
// the wider base too. The unnamed namespace is part of the type name expected below.
struct control_flow : exception {};

TEST_F(reporter_test, other_kinds_of_exception) {
  struct row {
    const char* name;
    // Lambdas without captures convert to plain function pointers, so throwers of different types
    // fit one table.
    void (*thrower)();
    std::string expected;  // whole line, or a part of it when partial
    bool partial;
  };
  // The percent sign in the first text must come through unchanged, which it would not if the text
  // were used as a printf format. Rows thrown through the macro are compared in part, since their
  // location holds a path and a line number. The bare error has no location, so its whole text can
  // be compared.
  const row rows[] = {
      {"std::exception", [] { throw std::runtime_error("disk 100% full"); },
       "[T err] disk 100% full\n", false},
      {"int", [] { throw 42; }, "[T err] <unknown exception>\n", false},
      {"exception", [] { FENMOOR_THROW(control_flow()); },
       "): Throw in function ", true},
      {"exception type", [] { FENMOOR_THROW(control_flow()); },
       "\nDynamic exception type: boost::wrapexcept<fenmoor::(anonymous namespace)::control_flow>\n"
       "std::exception::what: std::exception\n",
       true},
      {"error thrown bare", [] { throw error("bare"); },
       "[T err] Throw location unknown (consider using BOOST_THROW_EXCEPTION)\n"
       "Dynamic exception type: fenmoor::error\n"
       "std::exception::what: std::exception\n"
       "[fenmoor::error_description_info_tag*] = bare\n\n",
       false},
      {"file_not_found", [] { FENMOOR_THROW(file_not_found("maps/x.map")); },
       "std::exception::what: file not found\n"
       "[fenmoor::file_name_info_tag*] = maps/x.map\n",
       true},
  };
  for (const row& r : rows) {
    // The checks are the same for each row, so a failure needs the row's name to be told apart.
    SCOPED_TRACE(r.name);
    sink.clear();
    EXPECT_TRUE(report(r.thrower));
    if (r.partial) {
      EXPECT_THAT(only_error_line(), HasSubstr(r.expected));
    } else {
      EXPECT_EQ(only_error_line(), r.expected);
    }
  }
}

TEST_F(reporter_test, outside_a_handler_reports_without_terminating) {
  // Rethrowing with no exception in flight would call std::terminate, so the reporter has to
  // notice this case first.
  EXPECT_TRUE(log_current_exception());
  EXPECT_EQ(only_error_line(), "[T err] <no current exception>\n");
}

TEST_F(reporter_test, diagnostics_swallow_failures_of_the_log) {
  // Registers itself for the length of this test and unregisters when it goes out of scope, so the
  // log is not left with a dangling logger.
  struct throwing_logger : logger {
    throwing_logger() { register_logger(*this); }
    ~throwing_logger() override { unregister_logger(*this); }
    void write(int, const std::string&) override { throw std::runtime_error("sink failed"); }
  } failing;
  // Here the exception is passed as an argument, with no handler active, and the logger's failure
  // must not come out.
  EXPECT_NO_THROW(log_error_diagnostics(error("x")));
  // The reporter itself lets out what the log throws.
  EXPECT_THROW(report([] { throw std::runtime_error("y"); }), std::runtime_error);
}

// Code that prints only what() learns nothing of an error's description, which is held in the
// attached values.
TEST(error_classes, what_is_std_exception_except_for_file_not_found) {
  EXPECT_STREQ(exception().what(), "std::exception");
  EXPECT_STREQ(error("e").what(), "std::exception");
  EXPECT_STREQ(data_error("d").what(), "std::exception");
  EXPECT_STREQ(parse_error().what(), "std::exception");
  EXPECT_STREQ(quit_exception().what(), "std::exception");
  EXPECT_STREQ(file_not_found("f").what(), "file not found");
}

TEST(error_classes, constructors_attach_their_values) {
  const exception plain;
  const parse_error bare_parse;
  const error e("e");
  const data_error d("d");
  const parse_error p("f.txt", 4, 9, "bad");
  const file_not_found missing("nowhere/x");
  // get_error_info answers a null pointer for a value that was never attached. The checks below
  // dereference it at once, so a constructor that stopped attaching its value would crash the test
  // instead of failing one check.
  EXPECT_EQ(boost::get_error_info<error_description_info>(plain), nullptr);
  EXPECT_EQ(boost::get_error_info<error_description_info>(bare_parse), nullptr);
  EXPECT_EQ(*boost::get_error_info<error_description_info>(e), "e");
  EXPECT_EQ(*boost::get_error_info<error_description_info>(d), "d");
  EXPECT_EQ(*boost::get_error_info<file_name_info>(p), "f.txt");
  EXPECT_EQ(*boost::get_error_info<line_info>(p), 4);
  EXPECT_EQ(*boost::get_error_info<column_info>(p), 9);
  EXPECT_EQ(*boost::get_error_info<error_description_info>(p), "bad");
  EXPECT_EQ(*boost::get_error_info<file_name_info>(missing), "nowhere/x");
}

// Both kinds of pointer are taken in one handler and rethrown after it has ended, so the exception
// lives on through them alone. Catching it as file_not_found shows that the class was kept and not
// cut down to a base.
TEST(error_classes, thrown_errors_survive_exception_pointers_with_their_class_and_location) {
  boost::exception_ptr boost_ptr;
  std::exception_ptr std_ptr;
  try {
    FENMOOR_THROW(file_not_found("a/b"));
  } catch (...) {
    boost_ptr = boost::current_exception();
    std_ptr = std::current_exception();
  }
  for (int i = 0; i < 2; ++i) {
    try {
      if (i == 0) {
        boost::rethrow_exception(boost_ptr);
      } else {
        std::rethrow_exception(std_ptr);
      }
      ADD_FAILURE() << "not rethrown";
    } catch (const file_not_found& e) {
      EXPECT_EQ(*boost::get_error_info<file_name_info>(e), "a/b");
      // The throw location is attached by the macro, not by the constructor, so it has to survive
      // as well.
      EXPECT_NE(boost::get_error_info<boost::throw_line>(e), nullptr);
      // Googletest builds the test's class name from the suite and test names joined by an
      // underscore, and the function that threw is a member of that class.
      EXPECT_THAT(*boost::get_error_info<boost::throw_function>(e),
                  HasSubstr("error_classes_thrown_errors_survive"));
    }
  }
}

}  // namespace
}  // namespace fenmoor
