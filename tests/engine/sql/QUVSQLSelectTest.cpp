// SELECT statements through the query component.
#include "SQLSupport.h"

class SQLSelect : public TSQLFixture {};

TEST_F(SQLSelect, Smoke) {
    MakeStaff();
    EXPECT_EQ((std::vector<std::string>{"1|Ann", "2|Bob"}),
              Select("SELECT StaffID, StaffFirstName FROM Staff WHERE StaffID < 3 ORDER BY StaffID"));
}
