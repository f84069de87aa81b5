#pragma once

class TDialog {};
