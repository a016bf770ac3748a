// The plain collision model: a flattened tree with one triangle per leaf over a mesh interface.
#ifndef PELZOR_PZR_MODEL_H
#define PELZOR_PZR_MODEL_H

#include "PELZOR/PZR_BaseModel.h"

namespace Pelzor {

class Model : public BaseModel {
public:
    Model();
    ~Model() override;

    bool Build(const PELZORCREATE &create) override;
    udword GetUsedBytes() const override;
    void Release() { ReleaseBase(); }

private:
    bool buildTrees(const PELZORCREATE &create) override;
};

} // namespace Pelzor

#endif
