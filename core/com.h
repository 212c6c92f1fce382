// Joins the calling thread to the COM multithreaded apartment for one scope.
#pragma once

namespace tavrin {

class ComInitializer {
public:
    ComInitializer();
    ~ComInitializer();
    ComInitializer(const ComInitializer&) = delete;
    ComInitializer& operator=(const ComInitializer&) = delete;
};

}  // namespace tavrin
