// Whether a message names the user: the nickname as a word of its own, in
// any letter case.
#include <gtest/gtest.h>

#include <string>

#include "chat/mention.h"

namespace chat {
namespace {

// One row of the table. Message and nickname go to names_user as written here, with their padding
// blanks and code page bytes, so trimming and case folding are its work and not the test's.
struct MentionCase {
  const char* name;
  std::string message;
  std::string nickname;
  bool named;
};

// The rows pin down what ends a word: blanks, punctuation and the ends of the message do, while
// letters, accented letters, digits and the underscore don't. In "joann and ann" the first "ann"
// follows an "o" and doesn't count, but the one at offset 10 does, so a search must go on after a
// failed hit. A nickname of blanks must name nobody, although an empty text can be found in every
// message.
TEST(MentionMatching, NicknameAsAWordInAnyCase) {
  const MentionCase cases[] = {
      {"alone", "ann", "ann", true},
      {"at the start", "ann: lunch?", "ann", true},
      {"at the end", "see you, ann", "ann", true},
      {"inside a sentence", "ask ann tomorrow", "ann", true},
      {"other case", "ask ANN tomorrow", "ann", true},
      {"nickname typed in capitals", "ask ann tomorrow", "Ann", true},
      {"after punctuation", "@ann!", "ann", true},
      {"between punctuation", "(ann)", "ann", true},
      {"the field's padding on the nickname", "hi ann", "ann            ", true},
      {"padding of the column on the message", "hi ann                    ", "ann", true},
      {"a nickname with a space", "thanks o neil.", "O Neil", true},
      {"a later occurrence is a word", "joann and ann", "ann", true},
      {"prefix of a longer word", "annual report", "ann", false},
      {"suffix of a longer word", "joann left", "ann", false},
      {"inside a longer word", "mannequin", "ann", false},
      {"digit after it", "ann2 is here", "ann", false},
      {"underscore before it", "_ann", "ann", false},
      {"accented letter after it", "ann\x82", "ann", false},
      // Code page 437: JOS\x90 is JOSÉ, Jos\x82 José, \x8ENNA ÄNNA, \x84nna Änna.
      {"an accented capital in the message", "ciao JOS\x90!", "Jos\x82", true},
      {"an accented capital in the nickname", "\x84nna, ciao", "\x8ENNA", true},
      {"accented capitals on both sides", "\x99ZG\x9AR and \x8FSA", "\x94zg\x81r", true},
      {"a cedilla", "FRAN\x80OIS!", "Fran\x87ois", true},
      {"a tilde", "hola NI\xA5O", "ni\xA4o", true},
      {"the letter without its accent", "ciao JOSE", "Jos\x82", false},
      {"another accent", "ciao JOS\x8A", "Jos\x82", false},
      {"an accented letter the page has in one case only", "\x85nna", "anna", false},
      {"nickname longer than the message", "an", "ann", false},
      {"empty nickname", "anything", "   ", false},
      {"empty message", "", "ann", false},
  };
  for (const MentionCase& c : cases) {
    // A failed row doesn't stop the loop, so the trace is what tells which row failed.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(names_user(c.message, c.nickname), c.named);
  }
}

}  // namespace
}  // namespace chat
