// What of an address is kept where others may read it.
#include "web/Address.h"

#include <gtest/gtest.h>

namespace lumora::testing {
namespace {

TEST(WithoutUserInfoTest, UserNameAndPasswordGoTheRestStays) {
    EXPECT_EQ(WithoutUserInfo(u"http://user:secret@dp.pconline.com.cn/m/"), u"http://dp.pconline.com.cn/m/");
    EXPECT_EQ(WithoutUserInfo(u"HTTPS://user@Host:8080?a=1"), u"HTTPS://Host:8080?a=1");
    EXPECT_EQ(WithoutUserInfo(u"http://a@b:c@host"), u"http://host");  // the last "@" ends them
    // An "@" after the host is the path's, the query's or the fragment's.
    for (const char16_t* kept : {u"http://host/a@b", u"http://host?to=a@b", u"http://host#a@b", u"host/x://u:p@h",
                                 u"http://dp.pconline.com.cn/m/", u""}) {
        EXPECT_EQ(WithoutUserInfo(kept), kept);
    }
}

}  // namespace
}  // namespace lumora::testing
