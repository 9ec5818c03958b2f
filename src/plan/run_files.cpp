#include "plan/run_files.h"

#include "platform/files.h"

std::string output_clash(const std::vector<RunFile>& inputs, const std::vector<RunFile>& outputs) {
    for (size_t i = 0; i < outputs.size(); ++i) {
        const RunFile& output = outputs[i];
        if (output.name.empty()) continue;
        const std::string head = output.role + " " + output.name + " is ";
        for (const RunFile& input : inputs)
            if (!input.name.empty() && names_same_file(output.name, input.name))
                return head + input.role + " " + input.name + ", which this run reads";
        for (size_t j = 0; j < i; ++j)
            if (!outputs[j].name.empty() && names_same_file(output.name, outputs[j].name))
                return head + outputs[j].role + " " + outputs[j].name + ", which this run also writes";
    }
    return "";
}
