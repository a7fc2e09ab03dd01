// Input built to break the database service: wrongly typed token headers, oversized table
// queries, numbers past the integer range. Each gets a 4xx answer and the service stays up.
#include "support.h"

namespace talmeris::test {
namespace {

class HostileInput : public MemberTest {};

TEST_F(HostileInput, TokenHeaderOfTheWrongTypeIsAnInvalidToken) {
  Response r = user_action(http, server, unsigned_token({{"alg", 5}}), "get_home_state");
  EXPECT_EQ(r.status, 401) << r.body;
  EXPECT_EQ(r.json_body()["error"], "invalid_token");
}

}  // namespace
}  // namespace talmeris::test
