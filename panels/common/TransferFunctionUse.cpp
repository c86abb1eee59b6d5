/*
 * Pairs a screen's acquire and release of the engine's transfer-function worker through one flag,
 * so repeated calls change nothing, and detects new results by comparing sequence numbers.
 */
#include "panels/common/TransferFunctionUse.h"

TransferFunctionUse::TransferFunctionUse (AudioEngine& e) : engine (e) {}

TransferFunctionUse::~TransferFunctionUse()
{
    giveBack();
}

void TransferFunctionUse::take()
{
    if (held)
        return;
    engine.acquireTransferFunction();
    held = true;
    // A result the worker already holds counts as taken, so takeNewResult waits for a later one.
    sequence = engine.transferFunction->getResultSequence();
}

void TransferFunctionUse::giveBack()
{
    if (! held)
        return;
    engine.releaseTransferFunction();
    held = false;
}

bool TransferFunctionUse::takeNewResult (TransferFunctionWorker::Results& out)
{
    auto& worker = *engine.transferFunction;
    if (worker.getResultSequence() == sequence)
        return false;
    out = worker.getResults (sequence);
    return true;
}
