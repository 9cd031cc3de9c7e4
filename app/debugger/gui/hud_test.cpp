#include "app/debugger/gui/hud.hpp"

#include <gtest/gtest.h>

TEST(Hud, Builds) {}
