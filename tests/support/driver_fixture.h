// The link driven as a front end without a toolkit drives it: the driver's
// runs and the sleeps between them.
#pragma once

#include <chrono>

#include "core/driver.h"
#include "core/wait_loop.h"
#include "link_fixture.h"

namespace quorvel::test {

class DriverTest : public LinkFixture {
  protected:
    DriverTest() : driver(link) { link.EnablePoll(true); }

    // Runs the driver as a front end without a toolkit does, until `done`
    // holds or `limit` has passed.
    template <class Done>
    bool DriveUntil(Done done, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        bool ready = false;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end) {
                return false;
            }
            ready = SleepOn(driver.Run(ready), -1, 20).sockets;
        }
        return true;
    }

    void DriveOnline() {
        StartTarget();
        ASSERT_TRUE(DriveUntil([&] { return surface.online; }, std::chrono::seconds(2)));
        request = Accept(listener, 1000);
        ASSERT_TRUE(request);
    }

    Driver driver;
};

}  // namespace quorvel::test
