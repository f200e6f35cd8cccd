// The connection settings: environment first, built-in defaults otherwise.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "store/settings.h"

namespace store {
namespace {

// Sets (or, with nullopt, unsets) one variable and puts it back afterwards.
class EnvVar {
 public:
  // The old value is copied into a string before setenv, which may invalidate the pointer getenv
  // returned. The name is kept only as a pointer, so it must outlive the object, as a literal
  // does.
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~EnvVar() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  // Empty optional means the variable was not set, which the destructor restores differently from
  // a variable set to an empty string.
  std::optional<std::string> old_;
};

TEST(Settings, DefaultsWhenTheEnvironmentSaysNothing) {
  // The guards are named objects so that they last until the test ends; a temporary would restore
  // its variable at once.
  EnvVar h("BRIVOLA_HOST", std::nullopt), p("BRIVOLA_PORT", std::nullopt), u("BRIVOLA_USER", ""),
      w("BRIVOLA_PASSWORD", std::nullopt), d("BRIVOLA_DATABASE", std::nullopt);
  const Settings s = settings();
  EXPECT_EQ(s.host, "127.0.0.1");
  EXPECT_FALSE(s.port.has_value());
  EXPECT_EQ(s.user, "ortolano51") << "an empty variable counts as unset";
  EXPECT_EQ(s.database, "ortolano51");
  // Only the form of the built-in password is checked, eight lowercase letters.
  EXPECT_EQ(s.password.size(), 8u);
  for (char c : s.password) EXPECT_TRUE(c >= 'a' && c <= 'z');
}

TEST(Settings, EnvironmentOverridesEachOne) {
  EnvVar h("BRIVOLA_HOST", "db.example"), p("BRIVOLA_PORT", "3307"), u("BRIVOLA_USER", "u1"),
      w("BRIVOLA_PASSWORD", "pw1"), d("BRIVOLA_DATABASE", "db1");
  const Settings s = settings();
  EXPECT_EQ(s.host, "db.example");
  EXPECT_EQ(s.port, 3307);
  EXPECT_EQ(s.user, "u1");
  EXPECT_EQ(s.password, "pw1");
  EXPECT_EQ(s.database, "db1");
}

TEST(Settings, APortThatIsNotOneIsIgnored) {
  struct Case {
    const char* text;
    // Ports run from 1 to 65535, and the whole text must be digits: "33o6" is not read as 33, and
    // a leading space is refused.
    std::optional<int> port;
  } const cases[] = {{"1", 1}, {"65535", 65535}, {"0", std::nullopt}, {"65536", std::nullopt},
                     {"99999999999", std::nullopt}, {"33o6", std::nullopt}, {"-1", std::nullopt},
                     {" 3306", std::nullopt}};
  for (const Case& c : cases) {
    EnvVar p("BRIVOLA_PORT", c.text);
    EXPECT_EQ(settings().port, c.port) << c.text;
  }
}

}  // namespace
}  // namespace store
