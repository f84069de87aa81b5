#pragma once

class TDocument {};
