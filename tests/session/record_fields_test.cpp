// Reading the host's string fields: by the length byte, but never past the
// field's width, whatever the length byte says.
#include "session/record_fields.h"

#include <gtest/gtest.h>

#include "session/host_records.h"

namespace session {
namespace {

// One row of the table: the byte planted at the field's offset and the number of characters
// expected back, which is the smaller of that byte and the field's width, so 200 planted in sentBy
// gives 45.
struct StringCase {
    const char* what;
    Field field;
    uint8_t lengthByte;
    size_t read;  // characters read
};

class StringFields : public ::testing::TestWithParam<StringCase> {};

TEST_P(StringFields, AreReadByTheirLengthByteUpToTheirWidth) {
    const StringCase& c = GetParam();
    DoorInfoRecord d;
    // With 'x' in every byte, a read that runs past the width returns more x's and fails on its
    // length, instead of stopping by luck at a zero.
    d.bytes.fill('x');
    d.bytes[c.field.offset] = c.lengthByte;
    EXPECT_EQ(d.Str(c.field), std::string(c.read, 'x'));
}

INSTANTIATE_TEST_SUITE_P(Table, StringFields,
                         ::testing::Values(StringCase{"SentByWithinItsWidth", doorinfo::sentBy, 12, 12},
                                           StringCase{"SentByAtItsWidth", doorinfo::sentBy, 45, 45},
                                           StringCase{"SentByClaiming200", doorinfo::sentBy, 200, 45},
                                           StringCase{"UserNameClaiming255", doorinfo::userName, 255, 30},
                                           StringCase{"LocationClaiming99", doorinfo::location, 99, 46}),
                         [](const ::testing::TestParamInfo<StringCase>& p) { return std::string(p.param.what); });

TEST(StringFieldsAtTheEnd, StopAtTheRecordsEnd) {
    FixedRecord<20> r;
    r.bytes.fill('x');
    // Text starts behind the length byte, at 11, and the record has 20 bytes, so bytes 11 to 19
    // give 9 characters.
    r.bytes[10] = 255;
    EXPECT_EQ(r.Str(Field{"tail", 10, FieldKind::String, 255}), std::string(9, 'x'));
}

}  // namespace
}  // namespace session
