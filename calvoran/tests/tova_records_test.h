// Tests: the transactions the command-interface stand-in kept, in order (its tova.transactions
// lines and tova.blocks files below the stand-in folder).
#pragma once
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct KeptTransaction {
    long number;
    int args[4];
    std::string command; // four upper-case hex digits
    unsigned long value;
    unsigned long length;
    bool withBlock;
    std::string block; // the data block byte for byte
};

inline std::vector<KeptTransaction> keptTransactions(const std::string &standinFolder)
{
    std::vector<KeptTransaction> kept;
    std::ifstream lines(standinFolder + "/tova.transactions");
    for (std::string line; std::getline(lines, line);) {
        KeptTransaction t{};
        std::istringstream fields(line);
        fields >> t.number >> t.args[0] >> t.args[1] >> t.args[2] >> t.args[3] >> t.command >> t.value >> t.length;
        std::ifstream block(standinFolder + "/tova.blocks/" + std::to_string(t.number), std::ios::binary);
        t.withBlock = block.good();
        std::stringstream content;
        content << block.rdbuf();
        t.block = content.str();
        kept.push_back(t);
    }
    return kept;
}

// Those with that command and a data block: the answers (21B0) or the events (21B1) sent.
inline std::vector<KeptTransaction> keptWithData(const std::string &standinFolder, const std::string &command)
{
    std::vector<KeptTransaction> found;
    for (const KeptTransaction &t : keptTransactions(standinFolder))
        if (t.command == command && t.withBlock)
            found.push_back(t);
    return found;
}

// "<command> <data block>" per kept transaction: the format of an events.txt.
inline std::string eventLines(const std::vector<KeptTransaction> &events)
{
    std::string text;
    for (const KeptTransaction &t : events)
        text += t.command + " " + t.block + "\n";
    return text;
}
