// Each view keeps its texts in a file of its own; they are gathered here by namespace.
import catalogue from "./catalogue";
import detail from "./detail";
import history from "./history";
import install from "./install";
import installed from "./installed";
import messages from "./messages";
import settings from "./settings";
import sources from "./sources";

export default { catalogue, detail, history, install, installed, messages, settings, sources };
