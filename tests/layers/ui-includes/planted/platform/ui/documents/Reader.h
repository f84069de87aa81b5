#pragma once

class TReader {};
