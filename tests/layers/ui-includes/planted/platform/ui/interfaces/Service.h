// A service interface, standing on nothing.
#pragma once
